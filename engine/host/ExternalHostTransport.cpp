/*
 * Exchanges newline-terminated JSON objects with another process over file descriptors. A call is
 * serialised on the caller's thread and written under a mutex. Incoming bytes go from ReadLoop to
 * TakeBytes, which cuts them into lines, and on to HandleLine, which checks a line and calls the
 * receiver on the reader thread. Both directions share connected_, which is not set back to true
 * once it is false. The destructor joins the reader before it closes the descriptors.
 */
#include "engine/host/ExternalHostTransport.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "engine/core/Log.h"
#include "engine/core/JsonDepth.h"

namespace Engine {
namespace {

constexpr std::string_view kLogTag = "[ExternalHost] ";

// Reads errno, so nothing that may change errno can come between the failed call and this one.
std::system_error LastError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

// MSG_NOSIGNAL belongs to send, which takes sockets only, so WriteAll asks here which call fits. A
// failed fstat counts as "not a socket".
bool IsSocket(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

// Writes to a pipe without letting a closed reader raise SIGPIPE in the process: the signal is
// blocked for this thread and a SIGPIPE that the write itself caused is taken back.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE that was pending before the write is not ours, so it is noted here and left
    // pending below.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    const ssize_t written = ::write(fd, data, size);
    // Kept because the signal calls below may change errno, which WriteAll reads after the return.
    const int writeErrno = errno;
    if (written < 0 && writeErrno == EPIPE && !wasPending) {
        const timespec zero{0, 0};
        // The zero timeout takes the pending signal without waiting; the loop only repeats when
        // another signal interrupts it.
        while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    // The old mask may let SIGPIPE through, so it comes back only after our own signal has been
    // taken.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeErrno;
    return written;
}

}  // namespace

std::shared_ptr<ExternalHostTransport> ExternalHostTransport::ConnectUnixSocket(const std::string& path,
                                                                                HostReceiver receiver) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The bound leaves room for the terminating zero, which the zeroed address already holds: a
    // 108-byte sun_path takes at most 107 bytes of path.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        throw std::invalid_argument(fmt::format("unusable host socket path \"{}\"", path));
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw LastError("host socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // Captured before close, which may overwrite errno.
        const std::system_error error = LastError("connect to host socket");
        ::close(fd);
        throw error;
    }
    return std::make_shared<ExternalHostTransport>(fd, fd, std::move(receiver));
}

ExternalHostTransport::ExternalHostTransport(int readFd, int writeFd, HostReceiver receiver)
    : readFd_(readFd), writeFd_(writeFd), wakeFd_(-1), receiver_(std::move(receiver)) {
    if (readFd_ < 0 || writeFd_ < 0) throw std::invalid_argument("host descriptors must be open");
    if (!receiver_) throw std::invalid_argument("a host transport needs a receiver");
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) throw LastError("eventfd");
    // Started last, when the descriptors and the receiver that ReadLoop uses are set.
    reader_ = std::thread([this] { ReadLoop(); });
}

ExternalHostTransport::~ExternalHostTransport() {
    const std::uint64_t one = 1;
    // Makes wakeFd_ readable, which ends the poll without timeout in ReadLoop; otherwise the join
    // could wait for as long as the host stays silent.
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd_, &one, sizeof(one));
    reader_.join();
    ::close(wakeFd_);
    ::close(readFd_);
    // For a socket both members hold the same number, and a second close could hit a descriptor
    // opened elsewhere in the meantime.
    if (writeFd_ != readFd_) ::close(writeFd_);
}

void ExternalHostTransport::CallStatic(const std::string& className, const std::string& methodName,
                                       const std::string& argument) {
    nlohmann::ordered_json line = {{"class", className}, {"method", methodName}, {"argument", argument}};
    std::string text = line.dump();
    text.push_back('\n');
    // Held for the whole line, so that lines from several threads do not mix when one needs more
    // than one write.
    std::lock_guard lock(writeMutex_);
    // Tested under the lock, so a caller that waited while another thread's write failed sees the
    // failure.
    if (!connected_.load()) throw std::system_error(std::make_error_code(std::errc::not_connected), "external host");
    WriteAll(text);
}

// The caller holds writeMutex_. The kernel may take only part of the bytes: if 60 of 100 are
// accepted, the next round sends the other 40. An error may leave half a line in the stream, so
// the connection counts as lost from then on.
void ExternalHostTransport::WriteAll(std::string_view bytes) {
    const bool socket = IsSocket(writeFd_);
    while (!bytes.empty()) {
        const ssize_t written = socket ? ::send(writeFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                       : WriteWithoutSigpipe(writeFd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            connected_.store(false);
            throw LastError("write to external host");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ExternalHostTransport::ReadLoop() {
    std::string chunk(kReadChunkBytes, '\0');
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Log::Warning(fmt::format("{}poll failed: {}", kLogTag, std::strerror(errno)));
            break;
        }
        // Looked at before the host's data, so shutdown does not wait for a host that keeps
        // sending.
        if (fds[1].revents != 0) return;  // shutting down
        if (fds[0].revents == 0) continue;
        // Any event leads here, not just POLLIN, so that a hang-up or an error shows in the result
        // of read.
        const ssize_t got = ::read(readFd_, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            Log::Warning(fmt::format("{}read failed: {}", kLogTag, std::strerror(errno)));
            break;
        }
        if (got == 0) {
            Log::Info(fmt::format("{}the host closed the connection", kLogTag));
            break;
        }
        TakeBytes(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    // Reached by each break above; from here on CallStatic refuses calls, even if the write side
    // would still take bytes.
    connected_.store(false);
}

// A chunk may end inside a line or hold several, so pending_ carries the unfinished part over to
// the next call. The chunks "ab" and "c\nd" hand on "abc" and keep "d".
void ExternalHostTransport::TakeBytes(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view segment = bytes.substr(0, end);
        if (!discarding_) pending_.append(segment);
        // Tested while the line is still growing, so pending_ never holds more than the limit plus
        // one chunk. A line of exactly 16777216 bytes passes.
        if (pending_.size() > kMaxLineBytes) {
            Log::Warning(fmt::format("{}dropped a line longer than {} bytes", kLogTag, kMaxLineBytes));
            pending_.clear();
            // The rest of the long line is skipped, across chunks if need be, until its newline
            // clears the flag.
            discarding_ = true;
        }
        if (end == std::string_view::npos) return;
        if (!discarding_) HandleLine(pending_);
        pending_.clear();
        discarding_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void ExternalHostTransport::HandleLine(std::string_view line) {
    // Allows lines ending in CR LF; a line that is then empty is skipped without a warning.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    // Payloads may carry secrets (the login token), so a bad line is reported by its size only.
    const auto message = JsonDepth::Within(line) ? nlohmann::json::parse(line, nullptr, false)
                                                 : nlohmann::json(nlohmann::json::value_t::discarded);
    const bool wellFormed = message.is_object() && message.contains("method") && message["method"].is_string() &&
                            !message["method"].get_ref<const std::string&>().empty() &&
                            message.contains("payload") && message["payload"].is_string();
    if (!wellFormed) {
        Log::Warning(fmt::format("{}ignored a malformed line of {} bytes", kLogTag, line.size()));
        return;
    }
    try {
        receiver_(message["method"].get<std::string>(), message["payload"].get<std::string>());
    } catch (...) {
        // An exception leaving the thread function would end the process, so it is logged and
        // reading goes on.
        Log::CurrentException();
    }
}

}  // namespace Engine
