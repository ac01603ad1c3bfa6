// Command lists from a client that writes the wire by hand: a malformed list closes the
// connection by the networking layer's rule and runs no command, not even one before it.
#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "engine/jobs/NativeAllocator.h"
#include "engine/net/PacketCodec.h"
#include "tests/src/network_internal_access/CommandRig.h"

namespace GameCode::Network {
namespace {

using Engine::Net::PacketWriter;

// Frames whatever the callback writes as one server call on the object. Nothing checks the list
// here, which is what lets a row send counts and lengths that do not match its bytes.
std::vector<std::uint8_t> FlushCall(std::int32_t object, const std::function<void(PacketWriter&)>& list) {
    PacketWriter writer;
    const std::size_t at = Engine::Net::BeginMessage(writer, Engine::Net::MessageType::ServerCall);
    Engine::Net::Write(writer, Engine::Net::CallHeader{object, 0, 0});
    list(writer);
    Engine::Net::EndMessage(writer, at);
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

/// The hello a client's first packet must be, before the server gives it a connection.
std::vector<std::uint8_t> Hello() {
    PacketWriter writer;
    const std::size_t at = Engine::Net::BeginMessage(writer, Engine::Net::MessageType::Hello);
    Engine::Net::Write(writer, Engine::Net::HelloBody{});
    Engine::Net::EndMessage(writer, at);
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

// One command of type 5 with first word 55 and four extra bytes. The four is what the last check
// of the test reads back.
void GoodList(PacketWriter& writer) {
    writer.WriteU32(1);
    NetworkCommandSerialization::Write(writer, Testing::MakeCommand(5, 55, 4));
}

class CommandChannelHostileTest : public Testing::CommandFixture {};

TEST_F(CommandChannelHostileTest, MalformedListClosesTheConnectionAndRunsNothing) {
    auto& server = StartServer();
    struct Row {
        const char* name;
        std::function<void(PacketWriter&)> list;
    };
    // The last two rows claim more than they carry: 500 extra bytes with none following, and
    // 100000 commands with the bytes of a single short one.
    const Row rows[] = {
        {"header 51", [](PacketWriter& w) { w.WriteU32(1); w.WriteI8(51); }},
        {"header 1", [](PacketWriter& w) { w.WriteU32(1); w.WriteI8(1); w.WriteU8(0); }},
        {"extra length past the packet", [](PacketWriter& w) { w.WriteU32(1); w.WriteI8(-2); w.WriteU16(9); w.WriteU16(500); }},
        {"count larger than the packet holds", [](PacketWriter& w) { w.WriteU32(100000); w.WriteI8(2); w.WriteU16(1); }},
    };
    for (const Row& row : rows) {
        // A bare transport in place of a NetworkManager, so the test decides each byte sent. Each
        // row connects anew, since the row before it lost its connection.
        Engine::Net::MemoryTransport raw(network_);
        Engine::Net::PeerId peer = 0;
        ASSERT_TRUE(raw.Connect("memory", server.ServerPort(), peer));
        raw.SendUnchecked(peer, Hello());
        StepFrames(3);
        // The newest entry is the connection the server has just made for this hello.
        const Engine::Net::NetworkConnection connection = server.ServerConnections().back();
        // The hero belongs to the raw connection, so ownership gives no reason to refuse the call.
        Testing::Hero& hero = *server.Spawn("hero", connection).Owner().GetComponent<Testing::Hero>();
        StepFrames(2);
        Engine::LogCapture capture;
        // Both calls travel in one packet with the good one first. If the server ran lists as it
        // read them, the good command would already be in handled when the bad list is found.
        std::vector<std::uint8_t> packet = FlushCall(hero.ObjectId(), GoodList);
        const std::vector<std::uint8_t> bad = FlushCall(hero.ObjectId(), row.list);
        packet.insert(packet.end(), bad.begin(), bad.end());
        raw.SendUnchecked(peer, packet);
        StepFrames(3);
        EXPECT_FALSE(connection.IsValid()) << row.name;
        EXPECT_TRUE(capture.AnyContains("closed")) << row.name;
        EXPECT_TRUE(hero.handled.empty()) << row.name << ": the good list before it did not run either";
        // The good list carries four extra bytes, so this also shows that bytes read for a command
        // that never ran are given back.
        EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Engine::Allocator::Temp), 0) << row.name;
    }

    // The same good list alone runs.
    Engine::Net::MemoryTransport raw(network_);
    // The control case: the same handwritten hello and call work when no bad list follows, so the
    // empty handled lists above are not due to a broken packet.
    Engine::Net::PeerId peer = 0;
    ASSERT_TRUE(raw.Connect("memory", server.ServerPort(), peer));
    raw.SendUnchecked(peer, Hello());
    StepFrames(3);
    Testing::Hero& hero = *server.Spawn("hero", server.ServerConnections().back()).Owner().GetComponent<Testing::Hero>();
    StepFrames(2);
    raw.SendUnchecked(peer, FlushCall(hero.ObjectId(), GoodList));
    StepFrames(3);
    ASSERT_EQ(hero.handled.size(), 1u);
    EXPECT_EQ(hero.handled[0].extraLength, 4);
}

}  // namespace
}  // namespace GameCode::Network
