// A server in this process and a client in another (engine_net_peer), over ENet on loopback.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/LogCapture.h"
#include "tests/engine/net/NetRig.h"

// Handed to posix_spawn so the peer inherits this process's environment.
extern char** environ;

namespace Engine::Net::Testing {
namespace {

using Strings = std::vector<std::string>;

/// A child process whose stdout is read line by line without blocking.
class Peer {
public:
    // A failed pipe or spawn is not thrown: pid_ stays or becomes -1 and Started() returns false,
    // which the test has to check before it polls.
    explicit Peer(std::vector<std::string> args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // File actions run in the child, in the order they were added, before the program starts.
        // After this one the peer's standard output goes into the pipe.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        args.insert(args.begin(), ENGINE_NET_PEER_PATH);
        // argv holds pointers into the strings of args, so the program path must be inserted
        // first: an insert after this loop could move the strings and leave the pointers dangling.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number, and pid_ has no defined value after a failure, so
        // it is set back to -1 for Started() and the destructor.
        if (posix_spawn(&pid_, ENGINE_NET_PEER_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
        // With O_NONBLOCK an empty pipe makes read return -1 at once, which ends the loop in Poll.
        // A blocking read would stall the server's frames, and the peer would then wait for a
        // server that waits for it.
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~Peer() {
        // Once Poll has reaped the child, its pid may belong to another process, so only a child
        // not yet reaped is killed. The waitpid that follows keeps it from staying a zombie.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }
    bool Started() const { return pid_ > 0; }
    /// Reads what arrived; true once the child has exited (its exit code in ExitCode()).
    bool Poll() {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(out_, buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<std::size_t>(n));
        // Moves complete lines to lines_ and leaves an unfinished tail for the next Poll: "ab\ncd"
        // gives the line "ab" and keeps "cd" pending.
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
            lines_.push_back(pending_.substr(0, end));
        }
        if (!exited_) {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child runs. The exit status can be
            // collected only once, hence the exited_ guard and the stored code_.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // A child ended by a signal has no exit code and reports -1, so it cannot pass for
                // a clean 0.
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return exited_;
    }
    const Strings& Lines() const { return lines_; }
    int ExitCode() const { return code_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::string pending_;
    Strings lines_;
};

/// Steps the server's frames on the real clock until the peer exits (at most 20 seconds).
bool RunUntilExit(Peer& peer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        FrameLoop::Step(1.0f / 60.0f);
        if (peer.Poll()) {
            for (int i = 0; i < 10; ++i) {  // let the last notices arrive
                FrameLoop::Step(1.0f / 60.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Poll reads before it checks for the exit, so lines written between those two steps
            // are still in the pipe when it first returns true. This second call collects them.
            peer.Poll();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Matches expected as a subsequence: other lines may stand between, but the order must hold. {a,
// c} is found in a, b, c but not in c, a.
bool InOrder(const Strings& lines, const Strings& expected) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        if (at < expected.size() && line == expected[at]) ++at;
    }
    return at == expected.size();
}

class TwoProcessTest : public NetFixture {};

TEST_F(TwoProcessTest, ServerAndClientProcessesOverEnetLoopback) {
    NetworkManager& server = MakeManager("Server", false);
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. The real
    // number is read back and passed to the peers as an argument.
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    const std::uint16_t port = server.ServerPort();
    ASSERT_NE(port, 0);

    NetworkObject* player = nullptr;
    std::vector<DisconnectReason> left;
    Subscription joined = server.OnRemoteStartScenesLoaded.Subscribe([&](const NetworkConnection& connection) {
        // player stays non-null after the first client has left, so a later joiner, such as the
        // forger, gets no player and the object count below stays predictable.
        if (player != nullptr) return;
        server.Spawn("player");  // nobody's: the client must not be able to call on it
        player = &server.Spawn("player", connection);
        Player& p = PlayerOf(player);
        // Answers the client's request with one reply to the sender, one announcement and two
        // state changes. The client's expected lines below follow this same order.
        p.onRequest = [&p](std::int32_t value, const NetworkConnection& sender) {
            p.offer.Send(sender, value, sender.ClientId());
            p.announce.Send(value, 1);
            p.mood = Mood::Happy;
            p.partner = 5;
        };
    });
    Subscription gone = server.OnRemoteDisconnected.Subscribe(
        [&](const NetworkConnection&, DisconnectReason reason) { left.push_back(reason); });

    Peer client({"client", std::to_string(port)});
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(RunUntilExit(client)) << ::testing::PrintToString(client.Lines());
    EXPECT_EQ(client.ExitCode(), 0) << ::testing::PrintToString(client.Lines());
    // The mood hook still sees partner -1 and the partner hook already sees mood 1, so changes
    // made together are applied one after the other, each followed by its hook.
    EXPECT_TRUE(InOrder(client.Lines(), {"start client 1 owner 0 mine true", "client offer 42 0 on 1",
                                         "client announce 42 1 on 1", "hook mood 0->1 server false partner -1",
                                         "hook partner -1->5 server false mood 1", "stop client 1"}))
        << ::testing::PrintToString(client.Lines());
    // Checked apart from the list above, so the test does not fix when this line comes relative to
    // the others.
    EXPECT_TRUE(InOrder(client.Lines(), {"refused locally"})) << "a server call on another's object is not even sent";
    EXPECT_EQ(Lines("server request"), (Strings{"server request 42 from 0 on 1"}));
    EXPECT_EQ(left, (std::vector<DisconnectReason>{DisconnectReason::ClientDisconnected}));
    // Two objects were spawned, one without an owner and one for the client. Only the ownerless
    // one outlives the disconnect.
    EXPECT_EQ(server.ServerObjects().size(), 1u) << "the leaver's player was despawned";
    EXPECT_TRUE(server.ServerConnections().empty());

    // A second process forges a call on an object it does not own, then sends garbage.
    NetworkObject& victim = server.Spawn("player", {});
    // Must exist before the forger starts, or the refusal could be logged before anything captures
    // it.
    LogCapture capture;
    Peer forger({"forger", std::to_string(port), std::to_string(victim.ObjectId())});
    ASSERT_TRUE(RunUntilExit(forger)) << ::testing::PrintToString(forger.Lines());
    EXPECT_EQ(forger.ExitCode(), 0) << ::testing::PrintToString(forger.Lines());
    // The list is the same as before the forger ran: its single entry is the first client's
    // request.
    EXPECT_EQ(Lines("server request"), (Strings{"server request 42 from 0 on 1"})) << "the forged call did not run";
    // The first client was connection 0, so the forger is connection 1. A call without ownership
    // is only refused with a warning, while the undecodable one that follows closes the
    // connection.
    EXPECT_TRUE(capture.Contains(LogLevel::Warning,
                                 fmt::format("[Net] Server call 0 on object {} from connection 1 refused: the connection "
                                             "does not own the object.",
                                             victim.ObjectId())));
    EXPECT_TRUE(capture.Contains(LogLevel::Error,
                                 fmt::format("[Net] Connection 1 closed: malformed packet: the arguments of server call 0 "
                                             "on object {} do not decode",
                                             victim.ObjectId())));
    // left already holds the first client's ClientDisconnected, so the forger's reason is the last
    // entry.
    EXPECT_EQ(left.back(), DisconnectReason::MalformedPacket);
}

}  // namespace
}  // namespace Engine::Net::Testing
