#pragma once
// A host transport to a host application running as another process, over a byte stream (a Unix
// stream socket, or a pair of pipes) carrying one JSON object per line in each direction; the
// framing is written down in EXTERNAL_HOST.md. A reader thread hands each host message to the
// receiver.
//
//     auto host = Engine::ExternalHostTransport::ConnectUnixSocket("/run/host.sock", receiver);
//     Engine::HostBridge::Install(host);
//     // or, driven over pipes by a parent process:
//     auto host = std::make_shared<Engine::ExternalHostTransport>(STDIN_FILENO, STDOUT_FILENO, receiver);
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/host/HostTransport.h"

namespace Engine {

class ExternalHostTransport : public HostTransport {
public:
    /// Longest line accepted from the host; longer lines are dropped whole.
    static constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kReadChunkBytes = 64 * 1024;

    /// Connects to a host listening on a Unix stream socket; throws std::system_error when it cannot.
    static std::shared_ptr<ExternalHostTransport> ConnectUnixSocket(const std::string& path,
                                                                    HostReceiver receiver);

    /// Takes ownership of two open descriptors (one descriptor twice for a socket); when it
    /// throws, they stay the caller's.
    ExternalHostTransport(int readFd, int writeFd, HostReceiver receiver);
    ~ExternalHostTransport() override;
    ExternalHostTransport(const ExternalHostTransport&) = delete;
    ExternalHostTransport& operator=(const ExternalHostTransport&) = delete;

    /// Writes one call line; throws std::system_error when the host is gone.
    void CallStatic(const std::string& className, const std::string& methodName,
                    const std::string& argument) override;

    /// False once the host closed its end or the stream failed.
    bool Connected() const { return connected_.load(); }

private:
    void ReadLoop();
    void TakeBytes(std::string_view bytes);
    void HandleLine(std::string_view line);
    void WriteAll(std::string_view bytes);

    int readFd_;
    int writeFd_;
    int wakeFd_;
    HostReceiver receiver_;
    std::atomic<bool> connected_{true};
    std::mutex writeMutex_;
    std::string pending_;
    bool discarding_ = false;
    std::thread reader_;
};

}  // namespace Engine
