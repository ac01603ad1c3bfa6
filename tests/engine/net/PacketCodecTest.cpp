/*
 * Packets are built with PacketWriter, one message at a time between BeginMessage and EndMessage,
 * and then handed to SplitPacket, which yields the messages in order or an error text. The tests
 * pin the byte layout, the order of several messages in one packet, and the reason given for each
 * kind of malformed packet. A Message carries its type and a body without the message header,
 * which a PacketReader then reads field by field in the order it was written.
 */
#include "engine/net/PacketCodec.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/net/Transport.h"

namespace Engine::Net {
namespace {

// Makes an owned copy, so that a test can compare it with ==, patch single bytes, or return it
// after the writer is gone.
std::vector<std::uint8_t> Bytes(const PacketWriter& writer) {
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

TEST(PacketCodecTest, HeadersRoundTripAtTheDocumentedOffsets) {
    PacketWriter writer;
    // The length field stands before a body whose size is known only once it is written, so the
    // returned position must be kept for EndMessage.
    std::size_t at = BeginMessage(writer, MessageType::Spawn);
    Write(writer, SpawnHeader{0x01020304, 0x0506, -1, 2});
    Write(writer, ValueHeader{1, 7});
    writer.WriteI32(42);
    EndMessage(writer, at);

    const std::vector<std::uint8_t> bytes = Bytes(writer);
    // The length counts the body alone: 12 bytes of spawn header, 2 of value header and 4 of
    // payload make 18, without the 5 bytes of type and length. Numbers go out lowest byte first,
    // so 0x01020304 starts with 04.
    const std::vector<std::uint8_t> expected{3,    18,   0,    0,    0,                         // type, length 18
                                             0x04, 0x03, 0x02, 0x01, 0x06, 0x05,              // id, template
                                             0xFF, 0xFF, 0xFF, 0xFF, 2,    0,                 // owner -1, count 2
                                             1,    7,    42,   0,    0,    0};                // one value
    EXPECT_EQ(bytes, expected);

    std::vector<Message> messages;
    std::string error;
    ASSERT_TRUE(SplitPacket(bytes, Direction::ToClient, messages, error)) << error;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MessageType::Spawn);
    PacketReader reader(messages[0].body);
    SpawnHeader header;
    ValueHeader value;
    std::int32_t payload = 0;
    ASSERT_TRUE(Read(reader, header) && Read(reader, value) && reader.ReadI32(payload));
    // All 18 bytes are used up; a field read at the wrong width would leave some over or run
    // short.
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(header.objectId, 0x01020304);
    EXPECT_EQ(header.templateId, 0x0506);
    EXPECT_EQ(header.ownerId, -1);
    EXPECT_EQ(header.valueCount, 2);
    EXPECT_EQ(value.behaviour, 1);
    EXPECT_EQ(value.variable, 7);
    EXPECT_EQ(payload, 42);
}

TEST(PacketCodecTest, SeveralMessagesSplitInOrder) {
    PacketWriter writer;
    std::size_t at = BeginMessage(writer, MessageType::Welcome);
    Write(writer, WelcomeBody{kProtocolVersion, 7});
    EndMessage(writer, at);
    at = BeginMessage(writer, MessageType::Despawn);
    writer.WriteI32(3);
    EndMessage(writer, at);
    at = BeginMessage(writer, MessageType::ObserversCall);
    Write(writer, CallHeader{3, 0, 6});
    EndMessage(writer, at);

    std::vector<Message> messages;
    std::string error;
    ASSERT_TRUE(SplitPacket(writer.Bytes(), Direction::ToClient, messages, error)) << error;
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, MessageType::Welcome);
    EXPECT_EQ(messages[1].type, MessageType::Despawn);
    EXPECT_EQ(messages[2].type, MessageType::ObserversCall);
    // A call without arguments is its header alone: a 4-byte object id and two single bytes.
    EXPECT_EQ(messages[2].body.size(), 6u);
}

TEST(PacketCodecTest, MalformedPacketsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
        Direction direction;
        const char* reason;
    };
    // Frames a body with a matching length, so that a case fails only for the flaw it adds. The
    // makers below capture this lambda by reference and so must run within this test.
    auto message = [](MessageType type, std::vector<std::uint8_t> body) {
        PacketWriter writer;
        std::size_t at = BeginMessage(writer, type);
        writer.WriteBytes(body);
        EndMessage(writer, at);
        return Bytes(writer);
    };
    const std::vector<Case> cases{
        {"empty", [] { return std::vector<std::uint8_t>{}; }, Direction::ToServer, "empty packet"},
        {"oversized", [] { return std::vector<std::uint8_t>(kMaxPacketBytes + 1, 2); }, Direction::ToServer,
         "exceeds"},
        {"truncated header", [] { return std::vector<std::uint8_t>{2, 0, 0}; }, Direction::ToServer,
         "truncated message header"},
        {"unknown type", [&] { return message(static_cast<MessageType>(99), {}); }, Direction::ToServer,
         "unknown message type 99"},
        {"type zero", [&] { return message(static_cast<MessageType>(0), {}); }, Direction::ToServer,
         "unknown message type 0"},
        {"wrong direction", [&] { return message(MessageType::Spawn, std::vector<std::uint8_t>(12)); },
         Direction::ToServer, "travels the other way"},
        {"length past end",
         [&] {
             // Byte 1 is the lowest byte of the length: 6 becomes 7, one more than the body holds.
             auto bytes = message(MessageType::ServerCall, std::vector<std::uint8_t>(6));
             bytes[1] = 7;
             return bytes;
         },
         Direction::ToServer, "runs past the packet end"},
        {"huge length",
         [&] {
             // Byte 4 is the highest byte of the length: 6 becomes 0xFF000006, over four billion,
             // which would turn negative if it were held as a signed 32-bit number.
             auto bytes = message(MessageType::ServerCall, std::vector<std::uint8_t>(6));
             bytes[4] = 0xFF;
             return bytes;
         },
         Direction::ToServer, "runs past the packet end"},
        {"short call header", [&] { return message(MessageType::ServerCall, std::vector<std::uint8_t>(5)); },
         Direction::ToServer, "has a body of 5 bytes"},
        {"fixed body too long", [&] { return message(MessageType::StartScenesLoaded, {1}); },
         Direction::ToServer, "has a body of 1 bytes"},
        {"welcome too short", [&] { return message(MessageType::Welcome, std::vector<std::uint8_t>(5)); },
         Direction::ToClient, "has a body of 5 bytes"},
        {"hello too long", [&] { return message(MessageType::Hello, std::vector<std::uint8_t>(3)); },
         Direction::ToServer, "has a body of 3 bytes"},
        {"hello to a client", [&] { return message(MessageType::Hello, std::vector<std::uint8_t>(2)); },
         Direction::ToClient, "travels the other way"},
        {"good then garbage",
         [&] {
             // The first message has no body and so takes 5 bytes, which puts the stray byte at
             // offset 5. A good message in front does not save the packet.
             auto bytes = message(MessageType::StartScenesLoaded, {});
             bytes.push_back(2);
             return bytes;
         },
         Direction::ToServer, "truncated message header at offset 5"},
    };
    for (const Case& c : cases) {
        std::vector<Message> messages;
        std::string error;
        const std::vector<std::uint8_t> bytes = c.make();
        EXPECT_FALSE(SplitPacket(bytes, c.direction, messages, error)) << c.name;
        // The reason need only occur somewhere in the error, so its other wording may change
        // without breaking the table.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
}  // namespace Engine::Net
