#pragma once
// A loopback HTTP server that keeps requests byte for byte, for checks that a parsing server
// cannot make (the order of header lines, a header that is absent). It answers each request with
// 200 and a fixed body and closes the connection. Bounded: every read waits at most
// kReadTimeoutSeconds.
//
//     Engine::Testing::RawRequestCapture capture;
//     Send("http://127.0.0.1:" + std::to_string(capture.Port()) + "/x");
//     std::vector<std::string> names = capture.WaitForRequest().HeaderNames();
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Engine::Testing {

class RawRequestCapture {
public:
    static constexpr int kReadTimeoutSeconds = 10;
    static constexpr const char* kAnswerBody = "ok";

    struct Request {
        std::string requestLine;
        /// Header lines as sent, "Name: value", in order.
        std::vector<std::string> headerLines;
        std::string body;

        std::vector<std::string> HeaderNames() const {
            std::vector<std::string> names;
            for (const std::string& line : headerLines) names.push_back(line.substr(0, line.find(':')));
            return names;
        }
    };

    RawRequestCapture() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (listener_ >= 0) ::close(listener_);
            throw std::runtime_error("no loopback port for the capture server");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawRequestCapture() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    RawRequestCapture(const RawRequestCapture&) = delete;
    RawRequestCapture& operator=(const RawRequestCapture&) = delete;

    int Port() const { return port_; }

    /// Every request received so far.
    std::vector<Request> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Serve() {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            timeval limit{kReadTimeoutSeconds, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            Request request;
            if (Read(client, request)) {
                std::lock_guard lock(mutex_);
                requests_.push_back(std::move(request));
            }
            const std::string answer = std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n") + kAnswerBody;
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    static bool Read(int client, Request& request) {
        std::string data;
        char chunk[4096];
        std::size_t headEnd = std::string::npos;
        while (headEnd == std::string::npos) {
            const ssize_t got = ::recv(client, chunk, sizeof(chunk), 0);
            if (got <= 0) return false;
            data.append(chunk, static_cast<std::size_t>(got));
            headEnd = data.find("\r\n\r\n");
        }
        // The head is the request line, then one header line per "\r\n" up to the blank line.
        std::size_t lineStart = data.find("\r\n") + 2;
        request.requestLine = data.substr(0, lineStart - 2);
        std::size_t length = 0;
        while (lineStart < headEnd + 2) {
            const std::size_t lineEnd = data.find("\r\n", lineStart);
            std::string line = data.substr(lineStart, lineEnd - lineStart);
            if (line.rfind("Content-Length:", 0) == 0) length = std::stoul(line.substr(15));
            request.headerLines.push_back(std::move(line));
            lineStart = lineEnd + 2;
        }
        request.body = data.substr(headEnd + 4);
        while (request.body.size() < length) {
            const ssize_t got = ::recv(client, chunk, sizeof(chunk), 0);
            if (got <= 0) return false;
            request.body.append(chunk, static_cast<std::size_t>(got));
        }
        return true;
    }

    int listener_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace Engine::Testing
