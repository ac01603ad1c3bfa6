/*
 * Drives ENet transports against each other over UDP on 127.0.0.1. The tests poll both ends in
 * turn under a time limit and let events gather in vectors until a condition holds. Listening on
 * port 0 lets the system pick a free port, which is read back before a client connects. Two tests
 * put plain ENet hosts at the other end, to stop halfway through the handshake or to count
 * datagrams.
 */
#include "engine/net/EnetTransport.h"

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/core/LogCapture.h"
#include "tests/support/ClosedPort.h"

namespace Engine::Net {
namespace {

using Type = TransportEvent::Type;

/// Polls both transports until `done` holds or two seconds pass.
bool PollUntil(std::vector<Transport*> transports, std::vector<TransportEvent>& serverEvents,
               std::vector<TransportEvent>& clientEvents, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Only the first two transports are polled, so the list must hold at least two. Events add
        // up in the caller's vectors from round to round, which lets `done` wait for a total.
        transports[0]->Poll(serverEvents);
        transports[1]->Poll(clientEvents);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(EnetTransportTest, LoopbackConnectExchangeAndDisconnectWithReason) {
    EnetTransport server, client;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    const std::uint16_t port = server.LocalPort();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(server.Listen("127.0.0.1", 0)) << "already open";
    PeerId toServer = 0;
    // Connect returns before the handshake is done, and the id it gives matches the later
    // Connected event. Each side has its own id for the link: toServer on the client, toClient on
    // the server.
    ASSERT_TRUE(client.Connect("127.0.0.1", port, toServer));

    std::vector<TransportEvent> s, c;
    ASSERT_TRUE(PollUntil({&server, &client}, s, c, [&] { return !s.empty() && !c.empty(); }));
    EXPECT_EQ(s[0].type, Type::Connected);
    EXPECT_EQ(c[0].type, Type::Connected);
    EXPECT_EQ(c[0].peer, toServer);
    const PeerId toClient = s[0].peer;
    s.clear();
    c.clear();

    std::vector<std::uint8_t> big(kMaxPacketBytes);  // many fragments, still one packet
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    for (std::uint8_t i = 0; i < 20; ++i) ASSERT_TRUE(client.Send(toServer, std::vector<std::uint8_t>{i}));
    ASSERT_TRUE(client.Send(toServer, big));
    // One byte over the limit is refused at the call and nothing is queued, so the server waits
    // for 20 + 1 = 21 packets.
    EXPECT_FALSE(client.Send(toServer, std::vector<std::uint8_t>(kMaxPacketBytes + 1)));
    client.Flush();
    ASSERT_TRUE(PollUntil({&server, &client}, s, c, [&] { return s.size() == 21; }));
    for (std::uint8_t i = 0; i < 20; ++i) EXPECT_EQ(s[i].data, std::vector<std::uint8_t>{i}) << "reliable, ordered";
    EXPECT_EQ(s[20].data, big);
    EXPECT_GT(client.BytesSent(), kMaxPacketBytes);
    s.clear();

    server.Send(toClient, std::vector<std::uint8_t>{42});
    // Disconnect lets queued packets go first, so the client sees the data and then the reason.
    // For the caller the peer is gone at once: a later Send returns false.
    server.Disconnect(toClient, DisconnectReason::Kicked);
    ASSERT_TRUE(PollUntil({&server, &client}, s, c, [&] { return c.size() == 2; }));
    EXPECT_EQ(c[0].data, std::vector<std::uint8_t>{42}) << "queued before the disconnect, still delivered";
    EXPECT_EQ(c[1].type, Type::Disconnected);
    EXPECT_EQ(c[1].reason, DisconnectReason::Kicked);
    EXPECT_FALSE(server.Send(toClient, std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(s.empty()) << "the side that disconnects gets no event";
}

TEST(EnetTransportTest, CloseTellsEveryPeerAndAnUnreachableServerTimesOut) {
    EnetTransport server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    const std::uint16_t port = server.LocalPort();
    EnetTransport a, b;
    PeerId pa = 0, pb = 0;
    a.Connect("127.0.0.1", port, pa);
    b.Connect("127.0.0.1", port, pb);
    std::vector<TransportEvent> s, ca, cb;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        server.Poll(s);
        a.Poll(ca);
        b.Poll(cb);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(s.size(), 2u);
    // The server is not polled again after this, so the notices have to go out from Close itself.
    // The clients' older events are cleared next, which makes index 0 below the close reason.
    server.Close(DisconnectReason::ServerStopped);
    EXPECT_FALSE(server.IsOpen());
    EXPECT_EQ(server.LocalPort(), 0);
    ca.clear();
    cb.clear();
    ASSERT_TRUE(PollUntil({&a, &b}, ca, cb, [&] { return !ca.empty() && !cb.empty(); }));
    EXPECT_EQ(ca[0].reason, DisconnectReason::ServerStopped);
    EXPECT_EQ(cb[0].reason, DisconnectReason::ServerStopped);

    EnetTransport lonely({.maxPeers = 1, .timeoutMs = 200});
    PeerId peer = 0;
    const Engine::Testing::ClosedPort silent(SOCK_DGRAM);
    // Connect returns true although nobody answers; the failure arrives as an event once the 200
    // ms have run out. `a` is polled alongside only because PollUntil needs two transports.
    ASSERT_TRUE(lonely.Connect("127.0.0.1", static_cast<std::uint16_t>(silent.Port()), peer));
    std::vector<TransportEvent> none, events;
    ASSERT_TRUE(PollUntil({&a, &lonely}, none, events, [&] { return !events.empty(); }));
    EXPECT_EQ(events[0].type, Type::Disconnected);
    EXPECT_EQ(events[0].reason, DisconnectReason::TimedOut);
}

TEST(EnetTransportTest, OneAddressCannotTakeEverySlot) {
    // Six clients share one address with a limit of 3, so 3 get in and 3 are refused while 8 - 3 =
    // 5 slots stay free. That makes the address limit, not a full server, the cause.
    EnetTransport server({.maxPeers = 8, .timeoutMs = 5000, .maxPeersPerAddress = 3, .handshakeTimeoutMs = 3000});
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    LogCapture capture;
    std::vector<std::unique_ptr<EnetTransport>> clients;
    std::vector<std::vector<TransportEvent>> clientEvents(6);
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<EnetTransport>());
        PeerId peer = 0;
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", server.LocalPort(), peer));
    }
    std::vector<TransportEvent> serverEvents;
    const auto count = [](const std::vector<TransportEvent>& events, Type type) {
        return std::count_if(events.begin(), events.end(), [type](const TransportEvent& e) { return e.type == type; });
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int refused = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        server.Poll(serverEvents);
        // Events gather over all rounds, so the count starts from zero each time; adding to the
        // old value would count the same refusal again on every pass.
        refused = 0;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            clients[i]->Poll(clientEvents[i]);
            for (const TransportEvent& e : clientEvents[i]) {
                refused += e.type == Type::Disconnected && e.reason == DisconnectReason::ServerFull;
            }
        }
        if (count(serverEvents, Type::Connected) == 3 && refused == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(count(serverEvents, Type::Connected), 3);
    EXPECT_EQ(refused, 3) << "told why, with slots still free for other addresses";
    EXPECT_EQ(server.RefusedConnections(), 3u);
    EXPECT_TRUE(capture.Contains(LogLevel::Warning,
                                 "[Net] Connection slots guarded: 3 refused over the limit of 3 per address, 0 dropped "
                                 "with an unfinished handshake"));
}

TEST(EnetTransportTest, HalfOpenConnectRequestsAreDroppedAndTheSlotsServeAnHonestClient) {
    // The address limit of 16 is far above the four hosts and cannot interfere, and the handshake
    // limit of 200 ms runs out long before the 5000 ms timeout. Four slots for four hosts leave no
    // room for another client until some are dropped.
    EnetTransport server({.maxPeers = 4, .timeoutMs = 5000, .maxPeersPerAddress = 16, .handshakeTimeoutMs = 200});
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    // Raw ENet hosts that send their connect request once and never read the answer.
    ENetAddress address{};
    ASSERT_EQ(enet_address_set_host_ip(&address, "127.0.0.1"), 0);
    address.port = server.LocalPort();
    std::vector<ENetHost*> halfOpen;
    for (int i = 0; i < 4; ++i) {
        ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
        ASSERT_NE(host, nullptr);
        ASSERT_NE(enet_host_connect(host, &address, 1, 0), nullptr);
        // Sends the request without reading anything. The host is not serviced afterwards, so its
        // handshake cannot finish.
        enet_host_flush(host);
        halfOpen.push_back(host);
    }
    std::vector<TransportEvent> serverEvents;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.DroppedHandshakes() < 4 && std::chrono::steady_clock::now() < deadline) {
        server.Poll(serverEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.DroppedHandshakes(), 4u);
    EXPECT_TRUE(serverEvents.empty()) << "a half-open request never becomes a connection";

    // The raw hosts stay open until the end of the test, so this client gets in only because the
    // server freed their slots on its own.
    EnetTransport honest;
    PeerId peer = 0;
    ASSERT_TRUE(honest.Connect("127.0.0.1", server.LocalPort(), peer));
    std::vector<TransportEvent> honestEvents;
    ASSERT_TRUE(PollUntil({&server, &honest}, serverEvents, honestEvents, [&] {
        return !honestEvents.empty() && !serverEvents.empty();
    }));
    EXPECT_EQ(honestEvents.front().type, Type::Connected);
    EXPECT_EQ(serverEvents.front().type, Type::Connected);
    for (ENetHost* host : halfOpen) enet_host_destroy(host);
}

TEST(EnetTransportTest, LoopbackPeersGetLargeDatagramsThatAPlainEnetPeerReads) {
    EnetTransport server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    ENetAddress address{};
    ASSERT_EQ(enet_address_set_host_ip(&address, "127.0.0.1"), 0);
    address.port = server.LocalPort();
    // A host with ENet's own settings: it agrees on ENet's default datagram size at connect.
    ENetHost* plain = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(enet_host_connect(plain, &address, 1, 0), nullptr);

    std::vector<TransportEvent> events;
    std::vector<std::uint8_t> received;
    bool connected = false;
    // Serves the transport and the raw host together until `done` holds. The condition is tested
    // once more after the time limit, so a success in the last round still counts.
    auto pump = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            server.Poll(events);
            ENetEvent event;
            while (enet_host_service(plain, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) connected = true;
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                // Copied before the packet is destroyed, because ENet leaves a received packet to
                // the caller to free.
                received.assign(event.packet->data, event.packet->data + event.packet->dataLength);
                enet_packet_destroy(event.packet);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return connected && !events.empty(); }));
    ASSERT_EQ(events[0].type, Type::Connected);

    std::vector<std::uint8_t> packet(40000);
    // The i / 256 term shifts each block of 256 bytes: byte 0 is 0 and byte 256 is 3328 + 1,
    // stored as 1. Without it the blocks would be alike and swapped ones would go unnoticed.
    for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    // Read once the connection is up, so the handshake is not counted. The bound of 12 further
    // down leaves a little room over 10 for datagrams such as acknowledgements.
    const enet_uint32 datagramsBefore = plain->totalReceivedPackets;
    ASSERT_TRUE(server.Send(events[0].peer, packet));
    server.Flush();
    EXPECT_TRUE(pump([&] { return !received.empty(); }));
    EXPECT_EQ(received, packet);
    // In ENet's default datagrams this takes 30; in its largest, 10.
    EXPECT_LE(plain->totalReceivedPackets - datagramsBefore, 12u);
    enet_host_destroy(plain);
}

TEST(EnetTransportTest, BadAddressesAreRefused) {
    EnetTransport transport;
    PeerId peer = 0;
    EXPECT_FALSE(transport.Connect("", 1234, peer));
    // An address that does not parse shows in the return value, with no polling needed, unlike a
    // server that does not answer.
    EXPECT_FALSE(transport.Listen("not an address!", 0));
}

}  // namespace
}  // namespace Engine::Net
