// Admission over real ENet sockets: peers from several loopback addresses that finish the
// transport's handshake and vanish hold no connection slot, so an honest client gets in while
// they are still there, and they are dropped once their hello is overdue.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/core/LogCapture.h"
#include "tests/engine/net/NetRig.h"
#include "tests/engine/net/VanishingPeers.h"

namespace Engine::Net::Testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRealLimit = std::chrono::seconds(20);
/// Frames that let the sockets work while the fake clock stands almost still.
constexpr float kTinyStep = 1e-4f;

class NetworkAdmissionTest : public NetFixture {
protected:
    /// Steps tiny frames (and runs `pump`) until `done` holds or the real limit passes.
    static bool StepUntil(const std::function<bool()>& done, const std::function<void()>& pump = [] {}) {
        const auto deadline = Clock::now() + kRealLimit;
        while (!done() && Clock::now() < deadline) {
            StepFrames(1, kTinyStep);
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

TEST_F(NetworkAdmissionTest, PeersThatConnectAndVanishFromSeveralAddressesLeaveRoomForAnHonestClient) {
    constexpr int kAddresses = 4;
    constexpr int kPeersPerAddress = 8;
    NetworkManager& server = MakeManager("Server", false);
    server.maxConnections = 8;  // fewer than the vanishing peers
    server.maxConnectionsPerAddress = kPeersPerAddress;
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    LogCapture capture;

    std::vector<std::unique_ptr<VanishingPeers>> waves;
    for (int a = 0; a < kAddresses; ++a) {
        waves.push_back(std::make_unique<VanishingPeers>("127.0.0." + std::to_string(2 + a), server.ServerPort(),
                                                         kPeersPerAddress));
        ASSERT_TRUE(waves.back()->Ok());
    }
    auto pumpAll = [&] {
        bool all = true;
        for (auto& wave : waves) all = wave->Pump() == kPeersPerAddress && all;
        return all;
    };
    bool allConnected = false;
    ASSERT_TRUE(StepUntil([&] { return allConnected; }, [&] { allConnected = pumpAll(); }));
    for (auto& wave : waves) wave->Vanish();
    EXPECT_TRUE(server.ServerConnections().empty()) << "no hello, no connection";

    NetworkManager& honest = MakeManager("Honest", false);
    ASSERT_TRUE(honest.StartClient("127.0.0.1", server.ServerPort()));
    ASSERT_TRUE(StepUntil([&] { return honest.IsClientStarted() || honest.ClientStopReason().has_value(); }));
    EXPECT_TRUE(honest.IsClientStarted()) << ToString(honest.ClientStopReason().value_or(DisconnectReason::TimedOut));
    EXPECT_EQ(server.ServerConnections().size(), 1u);

    // Their hello is overdue after three seconds: all are dropped at once, in one line.
    for (int i = 0; i < 7; ++i) StepFrames(1, 0.5f);
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "[Net] 32 peer(s) dropped: no hello within 3000 ms of connecting"))
        << ::testing::PrintToString(capture.Texts(LogLevel::Warning));
    EXPECT_TRUE(honest.IsClientStarted());
    EXPECT_EQ(server.ServerConnections().size(), 1u);
}

}  // namespace
}  // namespace Engine::Net::Testing
