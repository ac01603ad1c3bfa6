#pragma once
// A loopback port nobody answers on for as long as the object lives, held so that no other
// process can take the number in the meantime. A TCP socket is bound but never listens, so
// connections are refused; a UDP socket is bound but never read, so handshakes time out.
//
//     Engine::Testing::ClosedPort closed;
//     Get("http://127.0.0.1:" + std::to_string(closed.Port()) + "/x");  // "Couldn't connect"
//     Engine::Testing::ClosedPort silent(SOCK_DGRAM);
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace Engine::Testing {

class ClosedPort {
public:
    explicit ClosedPort(int type = SOCK_STREAM) : fd_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("no loopback port to hold closed");
        }
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

}  // namespace Engine::Testing
