#pragma once
// A deliberately misbehaving HTTP server on 127.0.0.1 for tests: for chosen paths it never
// answers, stalls after the headers, streams an endless body or sends a given body; every other
// path is served from a folder. Written on raw sockets, so that it does exactly what a hostile
// server would and nothing of the project's own server is involved. Stop (or the destructor)
// ends every connection at once.
//
//     Engine::Testing::HostileHttpServer server(contentDir);
//     server.On(".hash", {.kind = HostileHttpServer::Kind::StallAfterHeaders});
//     fetch(server.BaseUrl() + "/catalog_1.hash");              // headers, then nothing
//     EXPECT_LT(server.BytesSent(), 1u << 20);
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Engine::Testing {

class HostileHttpServer {
public:
    enum class Kind {
        Silent,             ///< reads the request and never writes a byte
        StallAfterHeaders,  ///< sends the headers announcing a body, then nothing
        Endless,            ///< streams a body without end (no length announced)
        Body,               ///< sends `body` with status 200
    };
    struct Behaviour {
        Kind kind = Kind::Body;
        std::string body{};
        /// Status line of Endless and Body answers.
        int status = 200;
    };

    explicit HostileHttpServer(std::filesystem::path root = {}) : root_(std::move(root)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, kBacklog) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (listener_ >= 0) ::close(listener_);
            throw std::runtime_error("hostile server: no loopback port");
        }
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~HostileHttpServer() { Stop(); }
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    /// Requests whose path contains `pathContains` get this behaviour (the first match wins).
    void On(std::string pathContains, Behaviour behaviour) {
        std::lock_guard lock(mutex_);
        routes_.emplace_back(std::move(pathContains), std::move(behaviour));
    }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    /// Body bytes written so far, over every connection.
    std::uint64_t BytesSent() const { return bytesSent_.load(); }
    int Requests() const { return requests_.load(); }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        acceptor_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            connections.swap(connections_);
        }
        for (std::thread& connection : connections) connection.join();
        ::close(listener_);
    }

private:
    static constexpr int kBacklog = 64;
    static constexpr std::size_t kEndlessChunk = 64 * 1024;
    static constexpr std::size_t kMaxRequestBytes = 64 * 1024;
    static constexpr auto kPollSlice = std::chrono::milliseconds(20);

    bool Stopping() {
        std::lock_guard lock(mutex_);
        return stopping_;
    }

    void AcceptLoop() {
        while (!Stopping()) {
            pollfd wait{listener_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, fd] {
                Serve(fd);
                ::close(fd);
            });
        }
    }

    // Reads up to the end of the request's headers; returns the path, or "" when the peer left.
    std::string ReadRequestPath(int fd) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
            pollfd wait{fd, POLLIN, 0};
            if (Stopping()) return "";
            if (::poll(&wait, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) return "";
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t start = request.find(' ');
        const std::size_t end = request.find(' ', start + 1);
        if (start == std::string::npos || end == std::string::npos) return "";
        return request.substr(start + 1, end - start - 1);
    }

    bool SendAll(int fd, const std::string& bytes, bool body) {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            if (Stopping()) return false;
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
            const ssize_t sent = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            offset += static_cast<std::size_t>(sent);
            if (body) bytesSent_.fetch_add(static_cast<std::uint64_t>(sent));
        }
        return true;
    }

    // Holds the connection open until the server stops or the peer leaves.
    void Hold(int fd) {
        char byte;
        while (!Stopping()) {
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
            if (::recv(fd, &byte, 1, MSG_PEEK) <= 0) return;
            if (::recv(fd, &byte, 1, 0) <= 0) return;
        }
    }

    Behaviour BehaviourFor(const std::string& path) {
        std::lock_guard lock(mutex_);
        for (const auto& [fragment, behaviour] : routes_) {
            if (path.find(fragment) != std::string::npos) return behaviour;
        }
        std::ifstream file(root_ / path.substr(path.find_first_not_of('/')), std::ios::binary);
        if (root_.empty() || !file) return {.kind = Kind::Body, .body = ""};
        return {.kind = Kind::Body, .body = std::string(std::istreambuf_iterator<char>(file), {})};
    }

    static std::string StatusLine(int status) { return "HTTP/1.1 " + std::to_string(status) + " Hostile\r\n"; }

    void Serve(int fd) {
        const std::string path = ReadRequestPath(fd);
        if (path.empty()) return;
        requests_.fetch_add(1);
        const Behaviour behaviour = BehaviourFor(path);
        switch (behaviour.kind) {
            case Kind::Silent:
                return Hold(fd);
            case Kind::StallAfterHeaders:
                if (SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", false)) Hold(fd);
                return;
            case Kind::Endless: {
                if (!SendAll(fd, StatusLine(behaviour.status) + "Connection: close\r\n\r\n", false)) return;
                const std::string chunk(kEndlessChunk, '[');
                while (SendAll(fd, chunk, true)) {
                }
                return;
            }
            case Kind::Body:
                SendAll(fd,
                        StatusLine(behaviour.status) + "Content-Length: " + std::to_string(behaviour.body.size()) +
                            "\r\nConnection: close\r\n\r\n",
                        false);
                SendAll(fd, behaviour.body, true);
                return;
        }
    }

    std::filesystem::path root_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::pair<std::string, Behaviour>> routes_;
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::atomic<std::uint64_t> bytesSent_{0};
    std::atomic<int> requests_{0};
};

}  // namespace Engine::Testing
