/*
 * Checks the in-process transport, whose endpoints find each other through a shared MemoryNetwork
 * instead of sockets. What one side does is ready for the other side's next Poll, so a single
 * drain per step takes the place of a waiting loop. Draining also throws earlier events away,
 * which the exact counts and the index 0 checks depend on.
 */
#include "engine/net/MemoryTransport.h"

#include <gtest/gtest.h>

namespace Engine::Net {
namespace {

using Type = TransportEvent::Type;

// Starts from an empty vector, so the result holds only what came since the last drain.
std::vector<TransportEvent> Drain(Transport& transport) {
    std::vector<TransportEvent> events;
    transport.Poll(events);
    return events;
}

TEST(MemoryTransportTest, ConnectSendAndReceiveInOrderOnTheNextPoll) {
    auto network = std::make_shared<MemoryNetwork>();
    MemoryTransport server(network), client(network);
    ASSERT_TRUE(server.Listen("memory", 0));
    ASSERT_NE(server.LocalPort(), 0);
    PeerId toServer = 0;
    ASSERT_TRUE(client.Connect("memory", server.LocalPort(), toServer));

    auto serverEvents = Drain(server);
    ASSERT_EQ(serverEvents.size(), 1u);
    EXPECT_EQ(serverEvents[0].type, Type::Connected);
    const PeerId toClient = serverEvents[0].peer;
    auto clientEvents = Drain(client);
    ASSERT_EQ(clientEvents.size(), 1u);
    EXPECT_EQ(clientEvents[0].type, Type::Connected);
    EXPECT_EQ(clientEvents[0].peer, toServer);

    const std::vector<std::uint8_t> one{1}, two{2, 2};
    ASSERT_TRUE(client.Send(toServer, one));
    ASSERT_TRUE(client.Send(toServer, two));
    serverEvents = Drain(server);
    ASSERT_EQ(serverEvents.size(), 2u);
    EXPECT_EQ(serverEvents[0].data, one);
    EXPECT_EQ(serverEvents[1].data, two);
    EXPECT_EQ(serverEvents[1].peer, toClient);
    // Payload bytes only: 1 + 2 = 3.
    EXPECT_EQ(client.BytesSent(), 3u);
}

TEST(MemoryTransportTest, DisconnectTellsOnlyTheOtherSideAfterEarlierPackets) {
    auto network = std::make_shared<MemoryNetwork>();
    MemoryTransport server(network), client(network);
    server.Listen("", 0);
    PeerId toServer = 0;
    client.Connect("", server.LocalPort(), toServer);
    const PeerId toClient = Drain(server)[0].peer;
    // Removes the Connected event; left in the queue, it would make the count below 3 instead of
    // 2.
    Drain(client);

    const std::vector<std::uint8_t> last{9};
    server.Send(toClient, last);
    server.Disconnect(toClient, DisconnectReason::Kicked);
    EXPECT_FALSE(server.Send(toClient, last));
    EXPECT_TRUE(Drain(server).empty());
    auto events = Drain(client);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Type::Received);
    EXPECT_EQ(events[1].type, Type::Disconnected);
    EXPECT_EQ(events[1].reason, DisconnectReason::Kicked);
    // Once the client has read the disconnect, the link is dead from its side too.
    EXPECT_FALSE(client.Send(toServer, last));
}

TEST(MemoryTransportTest, RefusedConnectTimeOutAndCloseReportReasons) {
    auto network = std::make_shared<MemoryNetwork>();
    MemoryTransport lonely(network);
    PeerId peer = 0;
    // Nothing listens on this port, yet Connect returns true: the failure is reported as an event,
    // and it comes on the first poll without any real wait.
    ASSERT_TRUE(lonely.Connect("", 4444, peer));
    auto events = Drain(lonely);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Type::Disconnected);
    EXPECT_EQ(events[0].reason, DisconnectReason::TimedOut);

    MemoryTransport server(network), a(network), b(network);
    server.Listen("", 0);
    PeerId toServerA = 0, toServerB = 0;
    a.Connect("", server.LocalPort(), toServerA);
    b.Connect("", server.LocalPort(), toServerB);
    Drain(a);
    Drain(b);
    auto accepted = Drain(server);
    ASSERT_EQ(accepted.size(), 2u);
    // accepted[0] belongs to a, which connected first. Unlike Disconnect, a simulated time-out is
    // reported to both ends, while b stays connected and later gets the close reason.
    server.SimulateTimeOut(accepted[0].peer);
    events = Drain(server);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].reason, DisconnectReason::TimedOut);
    EXPECT_EQ(Drain(a)[0].reason, DisconnectReason::TimedOut);

    server.Close(DisconnectReason::ServerStopped);
    EXPECT_EQ(Drain(b)[0].reason, DisconnectReason::ServerStopped);
    EXPECT_EQ(network->Listener(server.LocalPort()), nullptr);
    EXPECT_FALSE(server.IsOpen());
}

TEST(MemoryTransportTest, OversizedSendIsRefusedUnlessUnchecked) {
    auto network = std::make_shared<MemoryNetwork>();
    MemoryTransport server(network), client(network);
    server.Listen("", 0);
    PeerId toServer = 0;
    client.Connect("", server.LocalPort(), toServer);
    Drain(server);
    const std::vector<std::uint8_t> big(kMaxPacketBytes + 1);
    EXPECT_FALSE(client.Send(toServer, big));
    // Skips the size check, so a test can hand the receiver a packet over the limit; it arrives
    // whole.
    EXPECT_TRUE(client.SendUnchecked(toServer, big));
    EXPECT_EQ(Drain(server)[0].data.size(), kMaxPacketBytes + 1);
}

}  // namespace
}  // namespace Engine::Net
