// The server's trust boundary: identity from the connection table only, owner gates, and
// malformed or oversized packets dropped with the connection closed, on both sides.
#include <gtest/gtest.h>

#include <random>

#include "engine/core/LogCapture.h"
#include "engine/net/PacketCodec.h"
#include "tests/engine/net/NetRig.h"

namespace Engine::Net::Testing {
namespace {

using Strings = std::vector<std::string>;

/// A hello alone in its packet.
std::vector<std::uint8_t> HelloPacket(std::uint16_t protocol = kProtocolVersion);

/// A client that speaks the wire by hand; it says hello first unless told not to.
class RawClient {
public:
    // Connect fills peer_, so it has to run before any Send. With hello false the peer stays
    // connected but silent, which lets a test choose its first packet itself.
    RawClient(std::shared_ptr<MemoryNetwork> network, std::uint16_t port, bool hello = true)
        : transport_(std::move(network)) {
        transport_.Connect("memory", port, peer_);
        if (hello) Send(HelloPacket());
    }
    // Bytes go out as given, whatever their size or content; the oversized case relies on a packet
    // above kMaxPacketBytes reaching the server.
    void Send(std::vector<std::uint8_t> packet) { transport_.SendUnchecked(peer_, packet); }
    /// Everything received since the last call.
    std::vector<TransportEvent> Drain() {
        // A fresh vector each time, so a test can call this once to throw away handshake traffic
        // and then read back() as the outcome of what it sent next.
        std::vector<TransportEvent> events;
        transport_.Poll(events);
        return events;
    }

private:
    MemoryTransport transport_;
    PeerId peer_ = 0;
};

// Frames one message. EndMessage takes the position BeginMessage returned, so the body must be
// written between the two. The bytes are copied out because the writer ends with this function. An
// empty body gives a message that is only a header.
std::vector<std::uint8_t> Packet(MessageType type, const std::function<void(PacketWriter&)>& body) {
    PacketWriter writer;
    const std::size_t at = BeginMessage(writer, type);
    body(writer);
    EndMessage(writer, at);
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

std::vector<std::uint8_t> HelloPacket(std::uint16_t protocol) {
    return Packet(MessageType::Hello, [protocol](PacketWriter& w) { Write(w, HelloBody{protocol}); });
}

// Builds a server call by numbers rather than through a behaviour's own call objects. Nothing
// compares the arguments with the call, so tests can pass too few, too many or the wrong kind.
// Capturing by reference works because Packet runs the body before it returns.
std::vector<std::uint8_t> Call(std::int32_t object, std::uint8_t behaviour, std::uint8_t call,
                               const std::function<void(PacketWriter&)>& arguments) {
    return Packet(MessageType::ServerCall, [&](PacketWriter& w) {
        Write(w, CallHeader{object, behaviour, call});
        arguments(w);
    });
}

// Puts messages back to back in one packet. The first parameter is a copy, so Join(flood, missing)
// can be assigned back to flood to grow it step by step.
std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class NetworkSecurityTest : public NetFixture {
protected:
    // The order matters: the client must be connected before its server-side connection can be
    // named as the owner in Spawn, and the second Settle carries the spawned object to that
    // client. The journal is cleared last, so each test sees only lines it caused. The expected
    // texts count on the owner being connection 0 and the player being object 0.
    void SetUp() override {
        NetFixture::SetUp();
        server_ = &StartServer();
        owner_ = &StartClient(*server_);
        Settle();
        object_ = &server_->Spawn("player", server_->ServerConnection(owner_->LocalConnection().ClientId()));
        Settle();
        Journal().clear();
    }

    // These point at things the fixture hands out by reference; nothing here frees them. object_
    // is the server's instance, while the owner's copy of it is reached through
    // owner_->ClientObject(0).
    NetworkManager* server_ = nullptr;
    NetworkManager* owner_ = nullptr;
    NetworkObject* object_ = nullptr;
};

// Sends two calls on the same object from a connection that does not own it. Call 0 is for the
// owner and must be refused, call 6 is open to anyone and must run, so the difference comes from
// the call's own gate and not from the connection.
TEST_F(NetworkSecurityTest, AForgedServerCallOnAnotherConnectionsObjectIsRefused) {
    RawClient intruder(network_, server_->ServerPort());
    Settle();
    intruder.Send(Packet(MessageType::StartScenesLoaded, [](PacketWriter&) {}));
    LogCapture capture;
    intruder.Send(Call(object_->ObjectId(), 0, 0, [](PacketWriter& w) { w.WriteI32(99); }));  // request(99)
    intruder.Send(Call(object_->ObjectId(), 0, 6, [](PacketWriter& w) { w.WriteString("open"); }));  // anyone("open")
    Settle(2);
    // The packet has no field for a sender: CallHeader carries object, behaviour and call only.
    // The 1 in this line can therefore come only from the connection. The list is compared whole,
    // so a request line from call 0 would fail it too.
    EXPECT_EQ(Lines("server"), (Strings{"server anyone open from 1"})) << "the sender is the connection it came in on";
    EXPECT_TRUE(capture.Contains(LogLevel::Warning,
                                 "[Net] Server call 0 on object 0 from connection 1 refused: the connection does not own "
                                 "the object."));
    EXPECT_EQ(server_->ServerConnections().size(), 2u) << "a refused call is not a protocol violation";

    // The intruder has not been drained yet, so its events reach back to the connect. Finding a
    // spawn among them shows that it was sent objects as a normal client is, and that the refusal
    // was about ownership rather than visibility.
    bool sawSpawn = false;
    for (const TransportEvent& event : intruder.Drain()) {
        if (event.type != TransportEvent::Type::Received) continue;
        std::vector<Message> messages;
        std::string error;
        ASSERT_TRUE(SplitPacket(event.data, Direction::ToClient, messages, error)) << error;
        for (const Message& message : messages) sawSpawn |= message.type == MessageType::Spawn;
    }
    EXPECT_TRUE(sawSpawn);
}

// Each case opens its own connection, sends one bad packet and checks four things: the log line,
// the reason told to the peer, the connection gone from the table, and no call having run.
TEST_F(NetworkSecurityTest, MalformedAndOversizedPacketsCloseTheirConnectionWithALogLine) {
    // logged is only a part of the expected line; the prefix with the connection's id is added in
    // the loop.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        DisconnectReason reason;
        const char* logged;
    };
    const std::int32_t id = object_->ObjectId();
    // The expected texts spell object 0, the fixture's player. "Text longer than the packet"
    // writes a length of 1000 with no characters after it. The two cases that begin with a good
    // call demand that the whole packet is checked before anything in it runs: "first" must not
    // reach the journal. The oversized packet is one byte above the limit, 262144 + 1 = 262145.
    const std::vector<Case> cases{
        {"unknown message type", {200, 0, 0, 0, 0}, DisconnectReason::MalformedPacket, "unknown message type 200"},
        {"truncated header", {7, 1}, DisconnectReason::MalformedPacket, "truncated message header"},
        {"server-to-client type", Packet(MessageType::Despawn, [](PacketWriter& w) { w.WriteI32(0); }),
         DisconnectReason::MalformedPacket, "travels the other way"},
        {"argument missing", Call(id, 0, 0, [](PacketWriter&) {}), DisconnectReason::MalformedPacket,
         "the arguments of server call 0 on object 0 do not decode"},
        {"argument too long", Call(id, 0, 0, [](PacketWriter& w) { w.WriteI32(1); w.WriteU8(0); }),
         DisconnectReason::MalformedPacket, "do not decode"},
        {"text longer than the packet", Call(id, 0, 6, [](PacketWriter& w) { w.WriteU32(1000); }),
         DisconnectReason::MalformedPacket, "do not decode"},
        {"no such behaviour", Call(id, 9, 0, [](PacketWriter&) {}), DisconnectReason::MalformedPacket,
         "object 0 has no behaviour 9"},
        {"no such call", Call(id, 0, 77, [](PacketWriter&) {}), DisconnectReason::MalformedPacket,
         "object 0 behaviour 0 has no server call 77"},
        {"a target call sent to the server", Call(id, 0, 2, [](PacketWriter& w) { w.WriteI32(1); w.WriteI32(2); }),
         DisconnectReason::MalformedPacket, "has no server call 2"},
        {"a good call then a bad one",
         Join(Call(id, 0, 6, [](PacketWriter& w) { w.WriteString("first"); }), {99, 0, 0, 0, 0}),
         DisconnectReason::MalformedPacket, "unknown message type 99"},
        {"a good call then bad arguments",
         Join(Call(id, 0, 6, [](PacketWriter& w) { w.WriteString("first"); }), Call(id, 0, 1, [](PacketWriter& w) { w.WriteU8(1); })),
         DisconnectReason::MalformedPacket, "the arguments of server call 1"},
        {"a second hello", HelloPacket(),
         DisconnectReason::MalformedPacket, "a second hello"},
        {"oversized", std::vector<std::uint8_t>(kMaxPacketBytes + 1, 2), DisconnectReason::OversizedPacket,
         "oversized packet of 262145 bytes"},
    };
    for (const Case& c : cases) {
        RawClient attacker(network_, server_->ServerPort());
        Settle(2);
        // The newest connection is the last one in the table, once Settle has let the hello
        // through. The id is read before the bad packet goes out because the connection is gone
        // afterwards.
        const std::int32_t attackerId = server_->ServerConnections().back().ClientId();
        // Drops the handshake events, so that whatever is drained later is the answer to the bad
        // packet.
        attacker.Drain();
        LogCapture capture;
        attacker.Send(c.packet);
        Settle(2);
        const std::string prefix = fmt::format("[Net] Connection {} closed: ", attackerId);
        bool logged = false;
        for (const std::string& line : capture.Texts(LogLevel::Error)) {
            // rfind with position 0 can match only at the start, so this is a starts-with test.
            // Prefix and detail must be in the same line; two separate lines holding one each do
            // not count.
            logged |= line.rfind(prefix, 0) == 0 && line.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(logged) << c.name << ": " << ::testing::PrintToString(capture.Texts(LogLevel::Error));
        const std::vector<TransportEvent> events = attacker.Drain();
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().type, TransportEvent::Type::Disconnected) << c.name;
        EXPECT_EQ(events.back().reason, c.reason) << c.name;
        EXPECT_FALSE(server_->ServerConnection(attackerId).IsValid()) << c.name;
        // The journal is not cleared between cases, so a call that slipped through in one case
        // would also fail those after it.
        EXPECT_TRUE(Lines("server anyone").empty()) << c.name << ": nothing of a malformed packet runs";
    }
    // The server still serves its honest client.
    EXPECT_TRUE(PlayerOf(owner_->ClientObject(0)).request.Send(1));
    Settle(2);
    EXPECT_EQ(Lines("server request"), (Strings{"server request 1 from 0 on 0"}));
}

// Covers the time before a hello: silent peers take no slot and are timed out, and a first packet
// that is anything but a lone, matching hello is refused.
TEST_F(NetworkSecurityTest, APeerHoldsNoSlotBeforeItsHelloAndIsDroppedWhenItSaysNothingElse) {
    // One slot is left. If silent peers were counted, the three below would fill it and the honest
    // client could not start.
    server_->maxConnections = 2;  // the owner holds one
    LogCapture capture;
    // The vector keeps the silent clients alive through the timeout, so their disconnect events
    // can still be drained afterwards.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(std::make_unique<RawClient>(network_, server_->ServerPort(), false));
    Settle(2);
    NetworkManager& honest = StartClient(*server_);
    Settle();
    EXPECT_TRUE(honest.IsClientStarted()) << "the silent peers hold no slot";
    EXPECT_EQ(server_->ServerConnections().size(), 2u);

    // 180 frames at 60 a second, added to those Settle has already stepped, take the silent peers
    // past the 3000 ms limit. The three of them share one log line.
    StepFrames(3 * 60);  // three seconds after they connected
    EXPECT_TRUE(capture.Contains(LogLevel::Warning, "[Net] 3 peer(s) dropped: no hello within 3000 ms of connecting"))
        << ::testing::PrintToString(capture.Texts(LogLevel::Warning));
    for (auto& peer : silent) {
        const std::vector<TransportEvent> events = peer->Drain();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().reason, DisconnectReason::TimedOut);
    }
    EXPECT_TRUE(honest.IsClientStarted());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> packet;
        DisconnectReason reason;
        const char* logged;
    };
    // The protocol case spells its numbers out: kProtocolVersion is 2 here and one less is 1, so
    // this text has to change along with the constant.
    const std::vector<Case> cases{
        {"a call before the hello", Call(object_->ObjectId(), 0, 6, [](PacketWriter& w) { w.WriteString("x"); }),
         DisconnectReason::MalformedPacket,
         "[Net] A peer was refused before its hello (MalformedPacket): its first packet is not a hello alone"},
        {"a hello with more in its packet", Join(HelloPacket(), Packet(MessageType::StartScenesLoaded, [](PacketWriter&) {})),
         DisconnectReason::MalformedPacket,
         "[Net] A peer was refused before its hello (MalformedPacket): its first packet is not a hello alone"},
        {"another protocol", HelloPacket(kProtocolVersion - 1), DisconnectReason::ProtocolMismatch,
         "[Net] A peer was refused before its hello (ProtocolMismatch): it speaks protocol 1 and this server 2"},
        {"a packet that does not split", {200, 0, 0, 0, 0}, DisconnectReason::MalformedPacket,
         "[Net] A peer was refused before its hello (MalformedPacket): unknown message type 200 at offset 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No automatic hello, so the case's packet is the first thing the server hears. Both slots
        // are taken by now, yet each peer must be given the reason that fits its packet.
        RawClient peer(network_, server_->ServerPort(), false);
        peer.Send(c.packet);
        Settle(2);
        EXPECT_TRUE(capture.Contains(LogLevel::Warning, c.logged)) << ::testing::PrintToString(capture.Texts(LogLevel::Warning));
        const std::vector<TransportEvent> events = peer.Drain();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().type, TransportEvent::Type::Disconnected);
        EXPECT_EQ(events.back().reason, c.reason);
        EXPECT_EQ(server_->ServerConnections().size(), 2u);
        EXPECT_TRUE(Lines("server anyone").empty()) << "nothing before a hello runs";
        StepFrames(70);  // past the refusal lines' budget: the next case logs its own
    }
}

// Several writes within one tick must arrive as one message in one packet, with each variable in
// it once.
TEST_F(NetworkSecurityTest, OneObjectsChangesOfOneTickTravelInOnePacket) {
    RawClient watcher(network_, server_->ServerPort());
    Settle();
    // The watcher reports its scenes as loaded, as a client would, and the drain after the next
    // Settle removes what it was sent on joining. Only the changes below are left to count.
    watcher.Send(Packet(MessageType::StartScenesLoaded, [](PacketWriter&) {}));
    Settle(3);
    watcher.Drain();
    Player& player = PlayerOf(object_);
    // Five writes to four variables. score is written twice but must take one entry, at the place
    // of its first write, so the message holds 4 values and not 5.
    player.score = 1;
    player.speed = 2;
    player.level = 3;
    player.score = 4;
    player.coins = 5;
    Settle(1);
    const std::vector<TransportEvent> events = watcher.Drain();
    ASSERT_EQ(events.size(), 1u);
    std::vector<Message> messages;
    std::string error;
    ASSERT_TRUE(SplitPacket(events[0].data, Direction::ToClient, messages, error));
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].type, MessageType::SyncValues);
    PacketReader reader(messages[0].body);
    SyncValuesHeader header;
    ASSERT_TRUE(Read(reader, header));
    EXPECT_EQ(header.objectId, object_->ObjectId());
    ASSERT_EQ(header.valueCount, 4);
    std::vector<int> order;
    // Values follow one another without a length, so the reader must know each width to find the
    // next header.
    for (int i = 0; i < 4; ++i) {
        ValueHeader value;
        ASSERT_TRUE(Read(reader, value));
        order.push_back(value.variable);
        std::span<const std::uint8_t> skip;
        // Variable 3, level, takes one byte, variable 4, coins, takes two, and score and speed
        // take four each. A wrong width would misread the next header or leave bytes over, which
        // the AtEnd check catches.
        reader.ReadBytes(value.variable == 3 ? 1 : value.variable == 4 ? 2 : 4, skip);
    }
    EXPECT_TRUE(reader.AtEnd());
    // By number, score is 5, speed 6, level 3 and coins 4. The expected order is not ascending, so
    // a message sorted by variable number would fail here.
    EXPECT_EQ(order, (std::vector<int>{5, 6, 3, 4})) << "score, speed, level, coins: order of first write";
}

// The same rule seen from the client: a bad packet makes it leave, log the detail, hold no objects
// and tell the server why.
TEST_F(NetworkSecurityTest, AClientDropsAServerThatSendsMalformedPackets) {
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> packet;
        const char* logged;
    };
    // The last two cases put a valid welcome in front, since a spawn without one is already
    // refused as "before the welcome" and would never reach the check under test. The last spawn
    // announces one value and then names variable 200, which the template lacks.
    const std::vector<Case> cases{
        {"garbage", [] { return std::vector<std::uint8_t>{1, 2, 3}; }, "truncated message header"},
        {"a spawn before the welcome", [] { return Packet(MessageType::Spawn, [](PacketWriter& w) { Write(w, SpawnHeader{1, 0, -1, 0}); }); },
         "before the welcome"},
        {"a spawn of an unknown template",
         [] {
             return Join(Packet(MessageType::Welcome, [](PacketWriter& w) { Write(w, WelcomeBody{kProtocolVersion, 3}); }),
                         Packet(MessageType::Spawn, [](PacketWriter& w) { Write(w, SpawnHeader{1, 50, -1, 0}); }));
         },
         "unknown template 50"},
        {"a value of a variable that does not exist",
         [] {
             return Join(Packet(MessageType::Welcome, [](PacketWriter& w) { Write(w, WelcomeBody{kProtocolVersion, 3}); }),
                         Packet(MessageType::Spawn, [](PacketWriter& w) {
                             Write(w, SpawnHeader{1, 0, -1, 1});
                             Write(w, ValueHeader{0, 200});
                             w.WriteI32(0);
                         }));
         },
         "value 0 of the spawn of object 1 does not decode"},
    };
    for (const Case& c : cases) {
        // A bare transport plays the server, so it can send what a real NetworkManager would not.
        // Port 0 leaves the choice of port to the transport, and LocalPort tells the client where
        // to connect.
        MemoryTransport fakeServer(network_);
        ASSERT_TRUE(fakeServer.Listen("memory", 0));
        NetworkManager& client = MakeManager("Victim");
        client.StartClient("memory", fakeServer.LocalPort());
        std::vector<TransportEvent> events;
        StepFrames(1);
        fakeServer.Poll(events);
        // The first event comes from the connecting client and carries the peer id needed to
        // answer it.
        ASSERT_FALSE(events.empty());
        LogCapture capture;
        fakeServer.Send(events[0].peer, c.packet());
        StepFrames(1);
        EXPECT_EQ(client.ClientStopReason(), DisconnectReason::MalformedPacket) << c.name;
        bool logged = false;
        for (const std::string& line : capture.Texts(LogLevel::Error)) {
            logged |= line.rfind("[Net] Disconnected from the server: malformed packet: ", 0) == 0 &&
                      line.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(logged) << c.name << ": " << ::testing::PrintToString(capture.Texts(LogLevel::Error));
        EXPECT_TRUE(client.ClientObjects().empty()) << c.name;
        // Emptied so that the event checked below is one that arrived after the bad packet, not
        // the earlier connect.
        events.clear();
        fakeServer.Poll(events);
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.back().reason, DisconnectReason::MalformedPacket) << c.name;
    }
}

// Well-formed calls that cannot be carried out are tolerated up to a rate. Logging is limited to
// one line a second, and passing the rate closes the connection.
TEST_F(NetworkSecurityTest, InvalidCallsAreLoggedOnceASecondAndAFloodClosesItsConnection) {
    server_->maxInvalidCallsPerSecond = 50;
    RawClient intruder(network_, server_->ServerPort());
    Settle();
    // The packet itself decodes; only the object is missing. That makes it an invalid call, which
    // is counted, and not a malformed packet, which would close the connection at once.
    const auto missing = Call(999, 0, 0, [](PacketWriter& w) { w.WriteI32(1); });
    const std::string line = "[Net] Server call 0 on object 999 from connection 1 dropped: no such object.";
    LogCapture capture;
    for (int i = 0; i < 30; ++i) intruder.Send(missing);  // below the limit: warned, not closed
    Settle(2);
    EXPECT_EQ(capture.Texts(LogLevel::Warning), (Strings{line}));
    ASSERT_EQ(server_->ServerConnections().size(), 2u);

    StepFrames(70);  // more than a second later the next line names what was held back
    intruder.Send(missing);
    Settle(2);
    // Of the first 30 calls one was logged, so 30 - 1 = 29 were held back. That count is attached
    // to the next line let through, here the 31st call's.
    EXPECT_EQ(capture.Texts(LogLevel::Warning), (Strings{line, line + " (29 similar lines suppressed)"}));

    std::vector<std::uint8_t> flood;
    // 60 calls in a single packet all arrive together, which puts them within one second and above
    // the limit of 50.
    for (int i = 0; i < 60; ++i) flood = Join(flood, missing);
    intruder.Send(flood);
    Settle(2);
    EXPECT_EQ(capture.Texts(LogLevel::Warning).size(), 2u) << "the flood added no line of its own";
    EXPECT_TRUE(capture.AnyContains("more than 50 invalid calls within a second"));
    // Asserted rather than expected, because the next line reads element 0 of this table. The id
    // then shows that the one left is the owner and not the intruder.
    ASSERT_EQ(server_->ServerConnections().size(), 1u) << "the honest client is still served";
    EXPECT_EQ(server_->ServerConnections().at(0).ClientId(), owner_->LocalConnection().ClientId());
}

// A despawn of an object the client does not know is ignored and does not end the session, so only
// the number of log lines needs a limit.
TEST_F(NetworkSecurityTest, AServerFloodingDespawnsOfUnknownObjectsLeavesOneWarningASecond) {
    MemoryTransport fakeServer(network_);
    ASSERT_TRUE(fakeServer.Listen("memory", 0));
    NetworkManager& client = MakeManager("Victim");
    client.StartClient("memory", fakeServer.LocalPort());
    std::vector<TransportEvent> events;
    StepFrames(1);
    fakeServer.Poll(events);
    ASSERT_FALSE(events.empty());
    // The welcome goes first in the same packet, so the client has started by the time it reads
    // the 500 despawns behind it.
    std::vector<std::uint8_t> flood =
        Packet(MessageType::Welcome, [](PacketWriter& w) { Write(w, WelcomeBody{kProtocolVersion, 3}); });
    for (int i = 0; i < 500; ++i) flood = Join(flood, Packet(MessageType::Despawn, [](PacketWriter& w) { w.WriteI32(77); }));
    LogCapture capture;
    fakeServer.Send(events[0].peer, flood);
    StepFrames(1);
    ASSERT_TRUE(client.IsClientStarted());
    EXPECT_EQ(capture.Texts(LogLevel::Warning), (Strings{"[Net] Despawn of unknown object 77 ignored."}));
    StepFrames(70);
    // Another id on purpose: the 499 lines held back for object 77 are reported in the line for
    // 78, so the limit is shared by this kind of warning and not kept per object. 500 despawns
    // less the one logged gives 499.
    fakeServer.Send(events[0].peer, Packet(MessageType::Despawn, [](PacketWriter& w) { w.WriteI32(78); }));
    StepFrames(1);
    EXPECT_TRUE(capture.Contains(LogLevel::Warning,
                                 "[Net] Despawn of unknown object 78 ignored. (499 similar lines suppressed)"));
}

// Uses a server and client of its own beside those from SetUp, so the player object does not count
// towards the cap.
TEST_F(NetworkSecurityTest, AClientLeavesAServerThatSpawnsPastItsCap) {
    NetworkManager& server = StartServer();
    NetworkManager& client = StartClient(server);
    // Set before the first item is spawned, so every one of them is measured against it.
    client.maxClientObjects = 5;
    Settle();
    ASSERT_TRUE(client.IsClientStarted());
    LogCapture capture;
    for (int i = 0; i < 5; ++i) server.Spawn("item");
    Settle();
    EXPECT_EQ(client.ClientObjects().size(), 5u);
    EXPECT_TRUE(client.IsClientStarted()) << "up to the cap the client stays";
    // Anything above 5 is enough to make the client leave.
    for (int i = 0; i < 50; ++i) server.Spawn("item");
    Settle();
    EXPECT_FALSE(client.IsClientStarted());
    // Going past the cap is the client's own decision to leave. It must not be reported as a
    // malformed packet, hence also the check that no line contains "malformed".
    EXPECT_EQ(client.ClientStopReason(), DisconnectReason::ClientDisconnected);
    EXPECT_TRUE(client.ClientObjects().empty());
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Net] Disconnected from the server: it spawned more than 5 objects"));
    EXPECT_FALSE(capture.AnyContains("malformed"));
    EXPECT_TRUE(server.ServerConnections().empty()) << "the server saw the client leave";
}

// Sends 100 rounds of 30 slightly damaged packets, each over a connection of its own, and then
// checks that the owner's connection and calls still work.
TEST_F(NetworkSecurityTest, ThreeThousandMutatedPacketsNeverBreakTheServer) {
    // A fixed seed gives the same edits on each run, so a failure can be repeated.
    std::mt19937 random(77);
    const std::int32_t id = object_->ObjectId();
    // Starting from valid packets lets many mutations get past the message split and into the call
    // and argument checks, where purely random bytes would seldom arrive.
    const std::vector<std::vector<std::uint8_t>> seeds{
        Call(id, 0, 0, [](PacketWriter& w) { w.WriteI32(5); }),
        Call(id, 0, 6, [](PacketWriter& w) { w.WriteString("seed"); }),
        Call(id, 0, 1, [](PacketWriter&) {}),
        Join(Packet(MessageType::StartScenesLoaded, [](PacketWriter&) {}), Call(id, 0, 6, [](PacketWriter& w) { w.WriteString("x"); })),
    };
    Log::SetConsoleEnabled(false);
    int closed = 0;
    for (int round = 0; round < 100; ++round) {
        std::vector<std::unique_ptr<RawClient>> attackers;
        for (int a = 0; a < 30; ++a) {
            attackers.push_back(std::make_unique<RawClient>(network_, server_->ServerPort()));
        }
        StepFrames(1);
        for (auto& attacker : attackers) {
            std::vector<std::uint8_t> packet = seeds[random() % seeds.size()];
            const int edits = 1 + static_cast<int>(random() % 3);
            // Between one and three edits. Truncating at position 0 leaves nothing, and the loop
            // must then stop, since the next position is taken modulo the packet's size.
            for (int e = 0; e < edits && !packet.empty(); ++e) {
                const std::size_t at = random() % packet.size();
                // Flips one bit, overwrites one byte, cuts the packet off at this position, or
                // inserts a byte and shifts the rest along.
                switch (random() % 4) {
                    case 0: packet[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                    case 1: packet[at] = static_cast<std::uint8_t>(random()); break;
                    case 2: packet.resize(at); break;
                    default: packet.insert(packet.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
                }
            }
            attacker->Send(packet);
        }
        StepFrames(2);
        for (auto& attacker : attackers) {
            for (const TransportEvent& event : attacker->Drain()) closed += event.type == TransportEvent::Type::Disconnected;
        }
        // Destroys this round's clients, including those whose packet was still acceptable, and
        // gives the server a frame to notice before the next 30 connect.
        attackers.clear();
        StepFrames(1);
    }
    // More than a third of the 3000 must have been closed. Without this the test could pass with
    // mutations too mild to hit the checks.
    EXPECT_GT(closed, 1000);
    EXPECT_EQ(server_->ServerConnections().size(), 1u) << "only the honest client is left";
    Journal().clear();
    EXPECT_TRUE(PlayerOf(owner_->ClientObject(0)).request.Send(2));
    Settle(2);
    EXPECT_EQ(Lines("server request"), (Strings{"server request 2 from 0 on 0"}));
}

}  // namespace
}  // namespace Engine::Net::Testing
