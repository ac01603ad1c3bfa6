/*
 * Exercises the line-based JSON link to a host in another process, over a socket pair, two pipes
 * and a listening Unix socket. The tests play the host with raw descriptors: they write lines that
 * the transport turns into receiver calls, and read back the lines that CallStatic produces.
 * Messages arrive asynchronously, so they are collected in an Inbox guarded by a mutex and awaited
 * with a time limit. Waits end early on success, so the long limits cost time only when something
 * fails.
 */
#include "engine/host/ExternalHostTransport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/core/LogCapture.h"

namespace Engine {
namespace {

constexpr auto kTimeout = std::chrono::seconds(30);
// Limit for one poll in ReadLine, in milliseconds; it starts again for each byte.
constexpr int kPollMs = 5000;

// Collects messages from whichever thread the transport calls on. Its receiver holds a plain
// pointer to it, so an Inbox must outlive the transport that uses it; the tests declare it first
// for that reason.
struct Inbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, std::string>> messages;

    HostReceiver Receiver() {
        return [this](const std::string& method, const std::string& payload) {
            std::lock_guard lock(mutex);
            messages.emplace_back(method, payload);
            arrived.notify_all();
        };
    }
    // Returns a copy taken under the lock, also when the wait times out. A missing message
    // therefore shows up as a failed comparison in the caller, and the copy may hold more than
    // count messages.
    std::vector<std::pair<std::string, std::string>> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, kTimeout, [&] { return messages.size() >= count; });
        return messages;
    }
};

// write may accept fewer bytes than asked, so the rest is sent in further rounds. A failed
// assertion here leaves this function but not the calling test.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        ASSERT_GT(written, 0);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Reads byte by byte so that nothing after the newline is taken from the stream. The newline is
// part of the result; on a time-out or a closed peer the result is whatever came before, without
// it.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    pollfd ready{fd, POLLIN, 0};
    while (::poll(&ready, 1, kPollMs) == 1 && ::read(fd, &c, 1) == 1) {
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

// The transport notices a closed peer in its own time, so the state is polled. The final read
// decides the result, even if the deadline has passed.
bool WaitUntilDisconnected(const ExternalHostTransport& transport) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (transport.Connected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return !transport.Connected();
}

// The host side of a socket pair; the client end belongs to the transport.
class ExternalHostTransportTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetConsoleEnabled(false);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        host_ = fds[0];
        // A socket carries both directions, so the same descriptor is given for reading and for
        // writing.
        transport_ = std::make_unique<ExternalHostTransport>(fds[1], fds[1], inbox_.Receiver());
    }
    void TearDown() override {
        // The transport goes first, while the inbox its receiver points to still exists and before
        // the host end closes.
        transport_.reset();
        if (host_ >= 0) ::close(host_);
    }

    Inbox inbox_;
    int host_ = -1;
    std::unique_ptr<ExternalHostTransport> transport_;
};

TEST_F(ExternalHostTransportTest, ACallIsOneJsonLine) {
    transport_->CallStatic("com.tormavelinde.bridge.VorgaBridge", "_vorgaCommonCallNative",
                           "{\"func\":\"openNativePage\",\"params\":\"a\\nb\"}");
    EXPECT_EQ(ReadLine(host_),
              R"({"class":"com.tormavelinde.bridge.VorgaBridge","method":"_vorgaCommonCallNative",)"
              R"("argument":"{\"func\":\"openNativePage\",\"params\":\"a\\nb\"}"})"
              "\n");
}

// The first write ends inside the key "method" of the second message, so the transport has to keep
// the fragment until the rest comes. The second write also ends in "\r\n" plus an empty line: the
// carriage return must not spoil the JSON, the empty line must yield no message, and the unknown
// field "extra" is ignored.
TEST_F(ExternalHostTransportTest, MessagesArriveInOrderAcrossPartialWrites) {
    WriteAll(host_, R"({"method":"OnPageHide","payload":"1"})"
                    "\n"
                    R"({"meth)");
    WriteAll(host_, R"(od":"OnPostRequest","payload":"{\"errNo\":0}","extra":true})"
                    "\r\n\n");
    const auto messages = inbox_.WaitFor(2);
    EXPECT_EQ(messages, (std::vector<std::pair<std::string, std::string>>{{"OnPageHide", "1"},
                                                                          {"OnPostRequest", R"({"errNo":0})"}}));
}

TEST_F(ExternalHostTransportTest, MalformedLinesAreDroppedAndLoggedBySizeOnly) {
    LogCapture capture;
    // Apart from the cut-off line these are valid JSON with the wrong shape: no payload, an object
    // where a string is expected, an empty method, and an array.
    const std::vector<std::string> bad = {
        R"({"method":"OnLoginCallback","payload":"{\"fjwuss\":\"SECRET\"})",  // cut short
        R"({"method":"OnLoginCallback"})",
        R"({"method":"OnLoginCallback","payload":{"fjwuss":"SECRET"}})",
        R"({"method":"","payload":"SECRET"})",
        R"(["SECRET"])",
    };
    for (const std::string& line : bad) WriteAll(host_, line + "\n");
    // This good line acts as a marker. Lines are handled in order, so once it arrives the bad ones
    // before it have been dealt with and their warnings can be compared.
    WriteAll(host_, R"({"method":"OnPageShow","payload":""})"
                    "\n");
    const auto messages = inbox_.WaitFor(1);
    EXPECT_EQ(messages, (std::vector<std::pair<std::string, std::string>>{{"OnPageShow", ""}}));
    std::vector<std::string> expected;
    for (const std::string& line : bad) {
        // The size leaves out the newline: ["SECRET"] is reported as 10 bytes.
        expected.push_back("[ExternalHost] ignored a malformed line of " + std::to_string(line.size()) + " bytes");
    }
    EXPECT_EQ(capture.Texts(LogLevel::Warning), expected);
    EXPECT_FALSE(capture.AnyContains("SECRET"));
}

TEST_F(ExternalHostTransportTest, AnOverlongLineIsDroppedWhole) {
    LogCapture capture;
    // The line can be larger than the socket buffer, in which case write blocks until the
    // transport reads. A separate thread lets the test wait for messages meanwhile.
    std::thread writer([&] {
        WriteAll(host_, std::string(ExternalHostTransport::kMaxLineBytes + 10, 'x') + "\n");
        WriteAll(host_, R"({"method":"OnPageShow","payload":"after"})"
                        "\n");
    });
    const auto messages = inbox_.WaitFor(1);
    writer.join();
    EXPECT_EQ(messages, (std::vector<std::pair<std::string, std::string>>{{"OnPageShow", "after"}}));
    // One warning for the whole line, however many reads it took; the tail must not be taken for a
    // line of its own.
    EXPECT_EQ(capture.Texts(LogLevel::Warning).size(), 1u);
}

TEST_F(ExternalHostTransportTest, AClosedHostFailsLaterCalls) {
    ::close(host_);
    // Keeps TearDown from closing the same number again, which by then could belong to another
    // descriptor.
    host_ = -1;
    // Without this wait the call could run before the transport has seen the close, and the write
    // might still succeed.
    ASSERT_TRUE(WaitUntilDisconnected(*transport_));
    EXPECT_THROW(transport_->CallStatic("C", "m", "x"), std::system_error);
}

// A pipe runs one way, so two are needed: index 0 is the read end and index 1 the write end. The
// transport gets the read end of toClient and the write end of toHost.
TEST(ExternalHostTransportPipesTest, WorksOverPipesAndSurvivesAClosedReader) {
    Log::SetConsoleEnabled(false);
    int toClient[2];
    int toHost[2];
    ASSERT_EQ(::pipe2(toClient, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(toHost, O_CLOEXEC), 0);
    Inbox inbox;
    ExternalHostTransport transport(toClient[0], toHost[1], inbox.Receiver());

    WriteAll(toClient[1], R"({"method":"OnLaunchParamRetrived","payload":"{}"})"
                          "\n");
    EXPECT_EQ(inbox.WaitFor(1).size(), 1u);
    transport.CallStatic("C", "m", "x");
    EXPECT_EQ(ReadLine(toHost[0]), R"({"class":"C","method":"m","argument":"x"})"
                                   "\n");

    ::close(toHost[0]);  // the host stops reading: a write must fail, not kill the process
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. The
    // second call checks that the failure repeats in the same form.
    EXPECT_THROW(transport.CallStatic("C", "m", "x"), std::system_error);
    EXPECT_THROW(transport.CallStatic("C", "m", "x"), std::system_error);
    ::close(toClient[1]);
}

TEST(ExternalHostTransportSocketTest, ConnectsToAListeningHost) {
    Log::SetConsoleEnabled(false);
    char folder[] = "/tmp/velto-host-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/host.sock";
    // Nothing is bound to the path yet, so connecting must throw instead of returning an unusable
    // transport.
    EXPECT_THROW(ExternalHostTransport::ConnectUnixSocket(path, [](const std::string&, const std::string&) {}),
                 std::system_error);

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and at most size - 1 bytes are copied, so sun_path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    Inbox inbox;
    {
        // The kernel completes the connection through the listen queue before accept is called,
        // which is why one thread can play both sides.
        auto transport = ExternalHostTransport::ConnectUnixSocket(path, inbox.Receiver());
        const int host = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(host, 0);
        WriteAll(host, R"({"method":"OnLoginCallback","payload":"{}"})"
                       "\n");
        EXPECT_EQ(inbox.WaitFor(1).size(), 1u);
        transport->CallStatic("C", "m", "y");
        EXPECT_EQ(ReadLine(host), R"({"class":"C","method":"m","argument":"y"})"
                                  "\n");
        ::close(host);
    }
    ::close(listener);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Engine
