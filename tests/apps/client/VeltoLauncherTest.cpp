// The two executables as the demo runs them: one velto-server serving the demo content and two
// velto-clients that log in through their simulated hosts, download, load the modules and connect.
#include "apps/client/VeltoLauncher.h"
#include "tests/support/SpawnWithOutput.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace VeltoApp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longer than the largest --seconds given to a child here (80), so a child with a time limit can
// end by itself before a wait started with it gives up.
constexpr auto kProcessLimit = 90s;

using Engine::Testing::ReadTextFile;

// The last line that is not empty, without its newline. For "a\nb\n" the last other character is
// at 2 and the newline before it at 1, so the result is one character from index 2, "b". Text
// without an earlier newline is taken from index 0.
std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    // Empty text, or text of newlines alone, has no such line.
    if (end == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

/// One child process with its output in a file; killed if the test leaves it running.
class Child {
public:
    Child(std::vector<std::string> args, const std::vector<std::string>& environment, fs::path output)
        : output_(std::move(output)) {
        pid_ = Engine::Testing::SpawnWithOutput(std::move(args), environment, output_);
    }
    ~Child() {
        // Once Wait has stored an exit code the child is reaped and its pid may belong to another
        // process, so it must not be signalled again.
        if (pid_ > 0 && !exitCode_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // With a destructor declared and copying deleted there is no move either. StartDemoServer can
    // still return a Child because it is built directly in the caller's variable, while lists of
    // children hold unique_ptr.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // Sends the signal without waiting; the child stays unreaped until Wait or the destructor
    // collects it.
    void Stop() const { ::kill(pid_, SIGTERM); }
    /// Ends it without a word to its peers, as a crash or a pulled plug would.
    void Kill() const { ::kill(pid_, SIGKILL); }

    /// The exit code, or none when the process is still running at the deadline.
    std::optional<int> Wait(std::chrono::steady_clock::time_point deadline) {
        // The code is kept after the first success, because a reaped child cannot be waited for
        // twice; later calls return the stored value at once.
        while (!exitCode_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // An exit by signal becomes 128 plus the signal number, so a child ended by Kill
                // reports 137 and is not mistaken for a clean exit with 0.
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(20ms);
            }
        }
        return exitCode_;
    }
    // Reads the file anew on each call, so a running child's output can grow between two calls;
    // take one copy when several checks must agree.
    std::string Output() const { return ReadTextFile(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

class VeltoLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        folder_ = fs::temp_directory_path() / ("velto-launcher-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Environment entries that give who a data folder and a cache of its own, so players on one
    // machine share no state and a first run starts with an empty cache.
    std::vector<std::string> Folders(const std::string& who) const {
        return {"VELTO_DATA_DIR=" + (folder_ / who).string(), "VELTO_CACHE_DIR=" + (folder_ / who / "cache").string()};
    }

    /// Waits until the ready file holds both lines; their values.
    /// A dedicated server on the build's demo content; it writes folder_/<name>.ready when ready.
    Child StartDemoServer(const std::string& listen = "127.0.0.1:0", const std::string& name = "server") const {
        std::vector<std::string> environment = Folders(name);
        for (const char* setting : {"ForceCodeVersion=103501671", "ServiceEndpoint=http://127.0.0.1/velto-demo",
                                    "ServiceAppId=tormavel", "ServiceIsOnline=false"}) {
            environment.emplace_back(setting);
        }
        // Output and ready file carry the server's name, so a second server in the same test needs
        // another name to keep its files apart.
        const std::string ready = (folder_ / (name + ".ready")).string();
        return Child({VELTO_SERVER_BINARY, "--listen", listen, "--ready-file", ready, "--seconds", "80"}, environment,
                     folder_ / (name + ".out"));
    }

    std::optional<std::pair<std::string, std::string>> ReadyFile(const fs::path& path, Child& server) {
        const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = ReadTextFile(path);
            const std::size_t content = text.find("content=");
            const std::size_t port = text.find("\nport=");
            // The file may be read while it is being written. Without the check for the closing
            // newline, a partial "port=77" could pass for the whole of 7771.
            if (content != std::string::npos && port != std::string::npos && text.ends_with("\n")) {
                return std::pair{text.substr(content + 8, port - content - 8),
                                 text.substr(port + 6, text.size() - port - 7)};
            }
            if (server.Wait(std::chrono::steady_clock::now())) return std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    fs::path folder_;
};

// Runs a whole session: the server reports its address, two players with different settings join
// and leave in different ways, and the logs and closing summaries of all three processes are
// compared.
TEST_F(VeltoLauncherTest, ServerAndTwoClientsStartOnLoopback) {
    Child server = StartDemoServer();
    ASSERT_TRUE(server.Started());
    const auto address = ReadyFile(folder_ / "server.ready", server);
    ASSERT_TRUE(address) << server.Output();
    const auto& [content, port] = *address;

    // Alice's launch parameters say internal, Bob's online: one content folder holds both
    // catalogue forms.
    struct Player {
        const char* user;
        bool online;
        const char* catalogueLine;
    };
    // The two expected log texts differ in their spacing as well as in the player they belong to,
    // and are matched exactly. Alice has to stay first, since the checks below address the clients
    // by index.
    const Player players[] = {{"alice", false, "Replace url  11=> "}, {"bob", true, "Replace url 11 => "}};
    // bob leaves once ready; alice stays until she is sent SIGTERM.
    std::vector<std::unique_ptr<Child>> clients;
    const fs::path aliceReady = folder_ / "alice.ready";
    for (const Player& player : players) {
        std::vector<std::string> args{VELTO_CLIENT_BINARY, "--content", content, "--server", "127.0.0.1:" + port,
                                      "--user", player.user, "--non-interactive", "--seconds", "60"};
        if (std::string(player.user) == "alice") {
            args.insert(args.end(), {"--ready-file", aliceReady.string()});
        } else {
            args.emplace_back("--exit-when-ready");
        }
        if (player.online) args.emplace_back("--online");
        // bob also brings up the host bridge's example screen from the content once he is in.
        if (std::string(player.user) == "bob") args.emplace_back("--example-screen");
        clients.push_back(
            std::make_unique<Child>(std::move(args), Folders(player.user), folder_ / (std::string(player.user) + ".out")));
    }
    // Alice's ready file shows that start-up is over, so the SIGTERM that follows tests a clean
    // exit and not an interrupted start.
    ASSERT_TRUE(ReadyFile(aliceReady, *clients[0])) << clients[0]->Output();
    clients[0]->Stop();
    // One deadline covers both clients and the server's shutdown, so the waits do not add up to
    // several limits.
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        const auto& client = clients[i];
        SCOPED_TRACE(players[i].user);
        // A client still running at the deadline yields no value, which does not equal 0.
        EXPECT_EQ(client->Wait(deadline), 0) << client->Output();
        const std::string form = players[i].online ? "/catalog_103501671.json" : "/catalog_dev_103501671.json";
        EXPECT_NE(client->Output().find(players[i].catalogueLine + content + form), std::string::npos)
            << client->Output();
        EXPECT_NE(client->Output().find(players[i].online ? "外网环境" : "内网环境"), std::string::npos);
        const std::string summary = LastLine(client->Output());
        EXPECT_TRUE(summary.starts_with("velto-client ")) << summary;
        EXPECT_NE(summary.find("ready after"), std::string::npos) << summary;
        EXPECT_NE(summary.find("7 modules"), std::string::npos) << summary;
        // A fresh client's cache is empty: what it received is more than nothing.
        EXPECT_EQ(summary.find("downloaded 0B"), std::string::npos) << summary;
        EXPECT_NE(summary.find("connected to 127.0.0.1:" + port), std::string::npos) << summary;
        EXPECT_NE(summary.find("exit 0"), std::string::npos) << summary;
    }
    const std::string exampleScreen = "[UI] FJW SDK example | [1] 打开Native登陆 | [2] 打开Native绑定页";
    EXPECT_NE(clients[1]->Output().find(exampleScreen), std::string::npos) << clients[1]->Output();
    EXPECT_EQ(clients[0]->Output().find(exampleScreen), std::string::npos);
    // Both left cleanly (quit and SIGTERM): the server hears it from them, not from a time-out.
    const auto Count = [&](const std::string& text) {
        // Searches a fresh copy of the log each time, since the server is still writing while the
        // loop below polls it.
        const std::string output = server.Output();
        std::size_t count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
        return count;
    };
    while (Count(" disconnected: ") < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    // The wait above accepts any reason and this check demands the right one, so a wrong reason is
    // reported at once instead of after the whole limit.
    EXPECT_EQ(Count(" disconnected: ClientDisconnected"), 2u) << server.Output();
    server.Stop();
    EXPECT_EQ(server.Wait(deadline), 0) << server.Output();
    const std::string summary = LastLine(server.Output());
    EXPECT_TRUE(summary.starts_with("velto-server: ready after")) << summary;
    // The server was told to listen on port 0, so the summary must show the port that the ready
    // file announced, not the one on its command line.
    EXPECT_NE(summary.find("listening on 127.0.0.1:" + port), std::string::npos) << summary;
    EXPECT_NE(summary.find("2 players joined"), std::string::npos) << summary;
}

TEST_F(VeltoLauncherTest, HelpAndBadCommandLinesTellThemselvesApartByExitCode) {
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    Child help({VELTO_CLIENT_BINARY, "--help"}, {}, folder_ / "help.out");
    EXPECT_EQ(help.Wait(deadline), VeltoLauncher::kExitSuccess);
    EXPECT_TRUE(help.Output().starts_with("usage: velto-client")) << help.Output();
    // --user exists for the client only; the server must refuse it as unknown and exit with the
    // usage code.
    Child bad({VELTO_SERVER_BINARY, "--user", "x"}, {}, folder_ / "bad.out");
    EXPECT_EQ(bad.Wait(deadline), VeltoLauncher::kExitUsage);
    EXPECT_NE(bad.Output().find("unknown option --user"), std::string::npos) << bad.Output();
}

TEST_F(VeltoLauncherTest, ClientThatCannotStartRunsOutOfTimeWithItsOwnExitCode) {
    // A key that signed nothing: the catalogue is refused, the size check keeps failing and retrying.
    const fs::path key = folder_ / "other.pub";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the client starts.
    std::ofstream(key) << std::string(64, 'a') << "\n";
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    Child client({VELTO_CLIENT_BINARY, "--public-key-file", key.string(), "--non-interactive", "--seconds", "15"},
                 Folders("refused"), folder_ / "refused.out");
    // Nothing signals this client; its own 15 s limit ends it. A refusal that ended the process
    // early would show another code.
    EXPECT_EQ(client.Wait(deadline), VeltoLauncher::kExitNotReadyInTime) << client.Output();
    EXPECT_NE(client.Output().find("资源检查失败"), std::string::npos) << client.Output();
    EXPECT_NE(LastLine(client.Output()).find("start-up not finished"), std::string::npos);
}

/// A host application on a Unix socket that takes the client's calls until the login page request,
/// then closes its end. Bounded: it gives up after kProcessLimit.
class ClosingHost {
public:
    // SOCK_CLOEXEC keeps the listening socket out of the client that the test spawns afterwards.
    explicit ClosingHost(const fs::path& path) : listener_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // snprintf keeps the path within the fixed-size sun_path and ends it with a zero.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // Listening starts in the constructor, so a client launched right after it can connect
        // even if the thread has not reached accept; the connection waits in the queue.
        ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener_, 1) == 0;
        // Started last, when the members that Serve uses are initialised.
        if (ok_) thread_ = std::thread([this] { Serve(); });
    }
    ~ClosingHost() {
        // The thread still uses listener_, so it has to finish before the descriptor is closed.
        // Without any connection this can take the whole limit.
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
    }
    bool Ok() const { return ok_; }
    // Written by the serving thread and read by the test, hence the atomic.
    bool SawLoginRequest() const { return sawLogin_.load(); }

private:
    void Serve() {
        const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
        pollfd wait{listener_, POLLIN, 0};
        // Dividing by 1ms gives the plain count 90000, the milliseconds poll expects. A time-out
        // (0) and an error (-1) both end the thread.
        if (::poll(&wait, 1, static_cast<int>(kProcessLimit / 1ms)) <= 0) return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The accepted socket gets the close-on-exec flag as well: a copy inherited by another
        // process would keep the connection open after this end closes it.
        if (fd < 0) return;
        std::string received;
        char buffer[4096];
        while (!sawLogin_.load() && std::chrono::steady_clock::now() < deadline) {
            pollfd in{fd, POLLIN, 0};
            // Short waits of 50 ms let the loop look at the deadline again even when the client
            // sends nothing.
            if (::poll(&in, 1, 50) <= 0) continue;
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            // 0 means the client closed its end and a negative value is an error; in both cases no
            // more data will come.
            if (got <= 0) break;
            // A stream keeps no message borders, so the address may arrive split over two reads;
            // searching all the text received so far still finds it.
            received.append(buffer, static_cast<std::size_t>(got));
            // Set before the connection is closed, so a client that ends because of the close does
            // so after the flag is visible.
            sawLogin_.store(received.find("app://na/login") != std::string::npos);
        }
        ::close(fd);
    }

    int listener_;
    bool ok_ = false;
    std::atomic<bool> sawLogin_{false};
    std::thread thread_;
};

TEST_F(VeltoLauncherTest, AHostThatClosesAfterTheLoginRequestEndsTheClientWithAClearError) {
    const fs::path socket = folder_ / "host.sock";
    // Declared before the client and therefore destroyed after it: if a check fails, the client is
    // killed first, and the end of its connection releases the thread that the host's destructor
    // joins.
    ClosingHost host(socket);
    ASSERT_TRUE(host.Ok());
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    Child client({VELTO_CLIENT_BINARY, "--host", "unix:" + socket.string(), "--non-interactive"}, Folders("closing"),
                 folder_ / "closing.out");
    // The client gets no --seconds here, so it is the closed connection that has to end it.
    EXPECT_EQ(client.Wait(deadline), VeltoLauncher::kExitStartupFailed) << client.Output();
    EXPECT_TRUE(host.SawLoginRequest());
    EXPECT_NE(client.Output().find(VeltoLauncher::kHostClosedError), std::string::npos) << client.Output();
}

TEST_F(VeltoLauncherTest, TwoClientsHugForRealThroughTheServer) {
    Child server = StartDemoServer();
    ASSERT_TRUE(server.Started());
    const auto address = ReadyFile(folder_ / "server.ready", server);
    ASSERT_TRUE(address) << server.Output();
    const auto& [content, port] = *address;
    std::vector<std::unique_ptr<Child>> clients;
    for (const char* user : {"alice", "bob"}) {
        std::vector<std::string> args{VELTO_CLIENT_BINARY, "--content", content, "--server", "127.0.0.1:" + port,
                                      "--user", user, "--non-interactive", "--seconds", "25"};
        // Alice alone asks for the hug; Bob gets no such option, so his state can only change
        // through what the server passes on.
        if (std::string(user) == "alice") args.insert(args.end(), {"--interact", "hug"});
        clients.push_back(std::make_unique<Child>(std::move(args), Folders(user), folder_ / (std::string(user) + ".out")));
    }
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    // Neither client is signalled: both run out their 25 s, and having been ready they must end
    // with 0, unlike a client whose start-up never finished.
    for (auto& client : clients) EXPECT_EQ(client->Wait(deadline), 0) << client->Output();
    const std::string alice = LastLine(clients[0]->Output());
    const std::string bob = LastLine(clients[1]->Output());
    // The report lists the states each copy saw; a slow client can see the pending request and
    // its acceptance in one send tick, so the step through InitiatingHug may be folded away.
    EXPECT_TRUE(alice.find("interaction: None > InitiatingHug > Hugging") != std::string::npos ||
                alice.find("interaction: None > Hugging") != std::string::npos)
        << alice;
    EXPECT_NE(bob.find("interaction: None > BeingHugged"), std::string::npos) << bob;
    // The log writes the change with an arrow and the summary with ">", so the two checks cover
    // separate outputs.
    EXPECT_NE(clients[1]->Output().find("[PlayerInteraction] State changed: None → BeingHugged"), std::string::npos);
    server.Stop();
    EXPECT_EQ(server.Wait(deadline), 0) << server.Output();
}

/// Waits until the child's output holds the text `times` times, or the child ends, or the limit.
bool WaitForOutput(Child& child, const std::string& text, std::size_t times = 1) {
    // The count covers the whole output since the child started, not just what is new, so a caller
    // waiting for a repeat must include the earlier occurrences.
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string output = child.Output();
        std::size_t count = 0;
        for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
        // At least, not exactly: several occurrences can appear between two polls.
        if (count >= times) return true;
        if (child.Wait(std::chrono::steady_clock::now())) return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The client is given one fixed address, so the second server must take over the port the first
// one was assigned.
TEST_F(VeltoLauncherTest, AClientWhoseServerComesBackOnTheSamePortConnectsAgain) {
    Child first = StartDemoServer();
    ASSERT_TRUE(first.Started());
    const auto address = ReadyFile(folder_ / "server.ready", first);
    ASSERT_TRUE(address) << first.Output();
    const std::string port = address->second;
    const fs::path ready = folder_ / "alice.ready";
    Child client({VELTO_CLIENT_BINARY, "--server", "127.0.0.1:" + port, "--user", "alice", "--non-interactive",
                  "--seconds", "80", "--ready-file", ready.string()},
                 Folders("alice"), folder_ / "alice.out");
    ASSERT_TRUE(ReadyFile(ready, client)) << client.Output();

    first.Kill();  // silent: the client learns of it by its time-out only
    // Waiting reaps the killed server, so its port is released before the next one binds it. Any
    // exit code will do; after SIGKILL it is 137.
    EXPECT_TRUE(first.Wait(std::chrono::steady_clock::now() + kProcessLimit));
    // The name "again" gives a ready file of its own; under the old name, the file left by the
    // first server would pass as the new one's.
    Child again = StartDemoServer("127.0.0.1:" + port, "again");
    ASSERT_TRUE(ReadyFile(folder_ / "again.ready", again)) << again.Output();
    // Two occurrences: the first join, already in the output, and the one after the server's
    // return.
    EXPECT_TRUE(WaitForOutput(client, "[GameCode] Joined as client", 2)) << client.Output();
    EXPECT_NE(client.Output().find("[GameCode] Connection to 127.0.0.1:" + port +
                                   " ended (TimedOut): connecting again in 1.0 s"),
              std::string::npos)
        << client.Output();
    client.Stop();
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    EXPECT_EQ(client.Wait(deadline), VeltoLauncher::kExitSuccess) << client.Output();
    const std::string summary = LastLine(client.Output());
    // The summary has to describe the connection as it stands at the end, not the loss in between.
    EXPECT_NE(summary.find("connected to 127.0.0.1:" + port), std::string::npos) << summary;
    again.Stop();
    EXPECT_EQ(again.Wait(deadline), 0) << again.Output();
}

TEST_F(VeltoLauncherTest, ClientsWhoseServerNeverComesBackSayItAndExitWithTheirOwnCode) {
    Child server = StartDemoServer();
    ASSERT_TRUE(server.Started());
    const auto address = ReadyFile(folder_ / "server.ready", server);
    ASSERT_TRUE(address) << server.Output();
    const std::string port = address->second;
    std::vector<std::unique_ptr<Child>> clients;
    for (const char* user : {"alice", "bob"}) {
        std::vector<std::string> args{VELTO_CLIENT_BINARY, "--server", "127.0.0.1:" + port, "--user", user,
                                      "--non-interactive", "--seconds", "35"};
        // The hug gives both players a state other than None when the server goes, so the return
        // to None can be checked.
        if (std::string(user) == "alice") args.insert(args.end(), {"--interact", "hug"});
        clients.push_back(std::make_unique<Child>(std::move(args), Folders(user), folder_ / (std::string(user) + ".out")));
    }
    // Cut while the two hug (a hug lasts 10 s): the players end in no interaction.
    ASSERT_TRUE(WaitForOutput(*clients[1], "→ BeingHugged")) << clients[1]->Output();
    server.Kill();
    const auto deadline = std::chrono::steady_clock::now() + kProcessLimit;
    for (auto& client : clients) {
        // Compared with the code for a lost connection, which keeps this ending apart from a
        // normal run and from a start-up that never finished.
        EXPECT_EQ(client->Wait(deadline), VeltoLauncher::kExitConnectionLost) << client->Output();
        const std::string summary = LastLine(client->Output());
        EXPECT_NE(summary.find("connection to 127.0.0.1:" + port + " lost (TimedOut), not restored"), std::string::npos)
            << summary;
        // The number is spelled out instead of taken from the constant, so renumbering the exit
        // codes means changing this text too.
        EXPECT_NE(summary.find("exit 4"), std::string::npos) << summary;
    }
    // Alice's list is checked from Hugging on, because InitiatingHug may be missing from it, while
    // Bob's is checked from its start. The semicolon closes the list, so None must be the last
    // state.
    EXPECT_NE(LastLine(clients[0]->Output()).find("Hugging > None;"), std::string::npos) << LastLine(clients[0]->Output());
    EXPECT_NE(LastLine(clients[1]->Output()).find("interaction: None > BeingHugged > None;"), std::string::npos)
        << LastLine(clients[1]->Output());
}

}  // namespace
}  // namespace VeltoApp
