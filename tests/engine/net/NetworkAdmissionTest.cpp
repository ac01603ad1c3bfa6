// Admission over real ENet sockets: peers from several loopback addresses that finish the
// transport's handshake and vanish hold no connection slot, so an honest client gets in while
// they are still there, and they are dropped once their hello is overdue.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/core/LogCapture.h"
#include "tests/engine/net/NetRig.h"

namespace Engine::Net::Testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRealLimit = std::chrono::seconds(20);
/// Frames that let the sockets work while the fake clock stands almost still.
constexpr float kTinyStep = 1e-4f;

/// ENet peers from one loopback address that finish the connect handshake and then vanish
/// without a word: no packet, no disconnect notice.
class VanishingPeers {
public:
    VanishingPeers(const std::string& from, std::uint16_t port, int count) : count_(count) {
        ENetAddress bind{};
        ENetAddress server{};
        if (enet_address_set_host_ip(&bind, from.c_str()) != 0 || enet_address_set_host_ip(&server, "127.0.0.1") != 0) {
            return;
        }
        server.port = port;
        host_ = enet_host_create(&bind, static_cast<std::size_t>(count), 1, 0, 0);
        if (host_ == nullptr) return;
        for (int i = 0; i < count; ++i) enet_host_connect(host_, &server, 1, 0);
    }
    ~VanishingPeers() { Vanish(); }
    VanishingPeers(const VanishingPeers&) = delete;
    VanishingPeers& operator=(const VanishingPeers&) = delete;

    bool Ok() const { return host_ != nullptr; }
    /// Services the socket; true once every peer is connected.
    bool Pump() {
        ENetEvent event;
        while (host_ != nullptr && enet_host_service(host_, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) ++connected_;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
        return connected_ == count_;
    }
    void Vanish() {
        if (host_ != nullptr) enet_host_destroy(host_);  // resets its peers without telling the server
        host_ = nullptr;
    }

private:
    int count_;
    int connected_ = 0;
    ENetHost* host_ = nullptr;
};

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
        for (auto& wave : waves) all = wave->Pump() && all;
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
