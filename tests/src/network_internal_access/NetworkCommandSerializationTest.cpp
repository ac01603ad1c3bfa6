/*
 * Checks the byte form of a single command and of command lists, in both directions. A record is
 * one signed header byte, the 2-byte type, the used part of the payload and, when the header is
 * negative, a 2-byte length with extra bytes. How much payload is sent comes from a static hook
 * that a test may set; without it all 48 bytes go out. The tests move from a table of exact sizes,
 * over refusals by writer and reader, to random damage done to whole packets.
 */
#include "src/network_internal_access/NetworkCommandSerialization.h"

#include "engine/jobs/NativeAllocator.h"
#include "engine/net/PacketCodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace GameCode::Network {
namespace {

using Engine::Net::PacketReader;
using Engine::Net::PacketWriter;

class NetworkCommandSerializationTest : public ::testing::Test {
protected:
    void TearDown() override { NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = nullptr; }
};

// Fills every word, and the extra bytes count up from 7, so a wrong offset or a missing byte shows
// in a comparison. Without extra the array stays uncreated, which is not the same as a length of
// 0.
NetworkCommand Command(std::uint16_t type, std::optional<std::size_t> extra = std::nullopt) {
    NetworkCommand command;
    command.actionType = type;
    // Word 0 is 0x01020304, which goes out as 4, 3, 2, 1; the other words are its multiples, so
    // that no two are alike.
    for (std::size_t w = 0; w < NetworkCommandDataPack::kWords; ++w) command.allValues.SetWord(w, 0x01020304u * (w + 1));
    if (extra) {
        std::vector<std::uint8_t> bytes(*extra);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{7});
        command.externalByteDataForOneFrame = Engine::NativeArray<std::uint8_t>(std::span<const std::uint8_t>(bytes), Engine::Allocator::Persistent);
    }
    return command;
}

std::vector<std::uint8_t> Encode(const NetworkCommand& command) {
    PacketWriter writer;
    NetworkCommandSerialization::Write(writer, command);
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

TEST_F(NetworkCommandSerializationTest, WireFormTable) {
    struct Row {
        const char* name;
        int hook;  // -1: no hook
        std::optional<std::size_t> extra;
        std::size_t size;
        std::int8_t header;
    };
    // Size is 1 header byte, 2 type bytes and the payload, plus 2 length bytes and the extra bytes
    // if present. The header is payload + 2, negated if extra bytes follow. Hook 5 with extra 0
    // gives 1 + 2 + 5 + 2 = 10 bytes and header -7.
    const Row rows[] = {
        {"no hook", -1, std::nullopt, 51, 50},
        {"hook 0", 0, std::nullopt, 3, 2},
        {"hook 5", 5, std::nullopt, 8, 7},
        {"extra 0", 5, 0, 10, -7},
        {"extra 300", 48, 300, 51 + 2 + 300, -50},
        {"extra 65535", 1, 65535, 4 + 2 + 65535, -3},
    };
    for (const Row& row : rows) {
        NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount =
            row.hook < 0 ? std::function<int(std::uint16_t)>() : [hook = row.hook](std::uint16_t) { return hook; };
        const NetworkCommand sent = Command(0xBEEF, row.extra);
        const std::vector<std::uint8_t> bytes = Encode(sent);
        ASSERT_EQ(bytes.size(), row.size) << row.name;
        EXPECT_EQ(static_cast<std::int8_t>(bytes[0]), row.header) << row.name;
        EXPECT_EQ(bytes[1], 0xEF) << row.name << ": type little-endian";
        EXPECT_EQ(bytes[2], 0xBE) << row.name;
        const std::size_t payload = static_cast<std::size_t>(std::abs(row.header)) - 2;
        if (payload >= 4) {
            EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 3, bytes.begin() + 7)), (std::vector<std::uint8_t>{4, 3, 2, 1}))
                << row.name << ": v1 little-endian";
        }
        if (row.extra) {
            // Where the length starts: with 5 payload bytes, header and type take bytes 0 to 2 and
            // the payload 3 to 7, so it is byte 8.
            const std::size_t at = 1 + payload + 2;
            EXPECT_EQ(bytes[at] | (bytes[at + 1] << 8), static_cast<int>(*row.extra)) << row.name;
        }

        PacketReader reader(bytes);
        NetworkCommand got;
        ASSERT_TRUE(NetworkCommandSerialization::Read(reader, got)) << row.name;
        EXPECT_TRUE(reader.AtEnd()) << row.name;
        EXPECT_EQ(got.actionType, 0xBEEF);
        NetworkCommandDataPack expected;
        const auto full = Encode(sent);
        // Rebuilds the words from the bytes on the wire, leaving zero where the payload was cut.
        // With hook 5, word 0 is whole and word 1 keeps only its first byte: 0x02040608 becomes
        // 0x00000008.
        for (std::size_t w = 0; w < NetworkCommandDataPack::kWords; ++w) {
            std::uint32_t word = 0;
            for (std::size_t b = 0; b < 4; ++b) {
                const std::size_t at = 2 + w * 4 + b;
                if (at < payload + 2) word |= static_cast<std::uint32_t>(full[1 + at]) << (8 * b);
            }
            expected.SetWord(w, word);
        }
        EXPECT_EQ(got.allValues, expected) << row.name << ": the cut part reads back as zero";
        EXPECT_EQ(got.HasExternalBytes(), row.extra.has_value()) << row.name;
        if (row.extra) {
            EXPECT_EQ(got.externalByteDataForOneFrame.Length(), *row.extra);
            // The reader allocates from Temp although the sender used Persistent, and whoever
            // reads must dispose of the bytes.
            EXPECT_EQ(got.externalByteDataForOneFrame.AllocatorKind(), Engine::Allocator::Temp);
            EXPECT_TRUE(std::equal(got.externalByteDataForOneFrame.AsSpan().begin(), got.externalByteDataForOneFrame.AsSpan().end(),
                                   sent.externalByteDataForOneFrame.AsSpan().begin()))
                << row.name;
            got.DisposeExternalBytes();
        }
    }
}

TEST_F(NetworkCommandSerializationTest, HookZeroGivesAnAllZeroPayload) {
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t) { return 0; };
    // Only header and type are sent, 3 bytes, although every word of the command was filled.
    const auto bytes = Encode(Command(3));
    PacketReader reader(bytes);
    NetworkCommand got;
    ASSERT_TRUE(NetworkCommandSerialization::Read(reader, got));
    EXPECT_EQ(got.allValues, NetworkCommandDataPack{});
}

TEST_F(NetworkCommandSerializationTest, WriterRefusesOutOfRangeCountsAndLengthsWritingNothing) {
    PacketWriter writer;
    for (int hook : {49, -1, 200}) {
        NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [hook](std::uint16_t) { return hook; };
        EXPECT_FALSE(NetworkCommandSerialization::IsWritable(Command(1))) << hook;
        EXPECT_THROW(NetworkCommandSerialization::Write(writer, Command(1)), std::out_of_range) << hook;
    }
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t) { return 48; };
    EXPECT_TRUE(NetworkCommandSerialization::IsWritable(Command(1)));
    // 65536 is the first length that the 2-byte field cannot hold.
    const NetworkCommand big = Command(1, 65536);
    EXPECT_FALSE(NetworkCommandSerialization::IsWritable(big));
    EXPECT_THROW(NetworkCommandSerialization::Write(writer, big), std::length_error);
    // One writer served all the attempts, so this shows that the checks come before the first
    // byte.
    EXPECT_TRUE(writer.Empty());
}

TEST_F(NetworkCommandSerializationTest, ReaderRefusesMalformedInput) {
    // 57 bytes in all: header at 0, type at 1, payload at 3, length at 51, extra bytes at 53. Most
    // rows below cut or overwrite it at these places.
    const auto valid = Encode(Command(9, 4));  // -50, type, 48, length 4, 4 bytes
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto bytes = valid;
        bytes[at] = value;
        return bytes;
    };
    // -128 is a case of its own, because its positive value does not fit in a signed byte. A cut
    // at 52 leaves one byte of the length, and 200 written at 51 promises 200 bytes where 4
    // remain.
    const Row rows[] = {
        {"empty", {}},
        {"header 1", {1, 0}},
        {"header 0", {0}},
        {"header -1", {0xFF, 0}},
        {"header 51", with(0, 51)},
        {"header -51", with(0, static_cast<std::uint8_t>(-51))},
        {"header -128", with(0, 0x80)},
        {"truncated record", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 20)},
        {"truncated length", std::vector<std::uint8_t>(valid.begin(), valid.begin() + 52)},
        {"extra length past the packet", with(51, 200)},
        {"extra cut short", std::vector<std::uint8_t>(valid.begin(), valid.end() - 1)},
    };
    for (const Row& row : rows) {
        auto exact = std::make_unique<std::uint8_t[]>(row.bytes.size() + 1);
        std::copy(row.bytes.begin(), row.bytes.end(), exact.get());
        PacketReader reader(std::span<const std::uint8_t>(exact.get(), row.bytes.size()));
        NetworkCommand got;
        EXPECT_FALSE(NetworkCommandSerialization::Read(reader, got)) << row.name;
        // The reader must be left failed even where bytes remain, as with header 51, so the
        // refusal also shows in its state.
        EXPECT_FALSE(reader.Ok()) << row.name;
        EXPECT_FALSE(got.HasExternalBytes()) << row.name;
    }
}

TEST_F(NetworkCommandSerializationTest, ListCountLargerThanThePacketCouldHoldIsRefused) {
    PacketWriter writer;
    writer.WriteU32(1000);  // 1000 commands need at least 3000 bytes
    // Ten records of 51 bytes make 510, well short of the minimum for the claimed count.
    for (int i = 0; i < 10; ++i) NetworkCommandSerialization::Write(writer, Command(1));
    PacketReader reader(writer.Bytes());
    std::vector<NetworkCommand> list;
    EXPECT_FALSE(Engine::Net::ValueCodec<std::vector<NetworkCommand>>::Read(reader, list));
}

// Randomised mutants of whole packets that carry command lists as server-call arguments, decoded
// the way the server does: split into messages, then each call's header and list, which must
// fill the message exactly. Each mutant is decoded or refused, never read out of bounds
// (AddressSanitizer watches in CI). This extends the networking layer's decoder fuzzing to the
// command channel.
bool DecodeCommandPacket(std::span<const std::uint8_t> packet) {
    std::vector<Engine::Net::Message> messages;
    std::string error;
    if (!Engine::Net::SplitPacket(packet, Engine::Net::Direction::ToServer, messages, error)) return false;
    for (const Engine::Net::Message& message : messages) {
        // A damaged type byte may turn the message into another kind; that counts as refused.
        if (message.type != Engine::Net::MessageType::ServerCall) return false;
        PacketReader reader(message.body);
        Engine::Net::CallHeader header;
        std::vector<NetworkCommand> list;
        const bool ok = Engine::Net::Read(reader, header) &&
                        Engine::Net::ValueCodec<std::vector<NetworkCommand>>::Read(reader, list) && reader.AtEnd();
        // Runs before the result is looked at, as a list that failed part way may hold commands
        // whose bytes were already allocated.
        for (NetworkCommand& command : list) command.DisposeExternalBytes();
        if (!ok) return false;
    }
    return true;
}

// Builds a valid packet of 1 to 3 calls, each with 0 to 5 commands; about a third of the commands
// carry 0 to 39 extra bytes. Empty lists and empty extras are thus among the starting points.
std::vector<std::uint8_t> CommandPacket(std::mt19937& random) {
    PacketWriter writer;
    for (std::uint32_t m = 1 + random() % 3; m > 0; --m) {
        std::vector<NetworkCommand> list;
        for (std::uint32_t c = random() % 6; c > 0; --c) {
            const bool extra = random() % 3 == 0;
            list.push_back(Command(static_cast<std::uint16_t>(random()), extra ? std::optional<std::size_t>(random() % 40) : std::nullopt));
        }
        const std::size_t at = Engine::Net::BeginMessage(writer, Engine::Net::MessageType::ServerCall);
        Engine::Net::Write(writer, Engine::Net::CallHeader{static_cast<std::int32_t>(random() % 10), 0, 0});
        Engine::Net::ValueCodec<std::vector<NetworkCommand>>::Write(writer, list);
        Engine::Net::EndMessage(writer, at);
    }
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

TEST_F(NetworkCommandSerializationTest, MutatedCommandPacketsAreDecodedOrRefusedWithoutStrayReads) {
    std::mt19937 random(6104);
    // Types are random, so payload sizes spread over 0 to 48 bytes, the whole range the writer
    // accepts.
    NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount = [](std::uint16_t type) { return type % 49; };
    // Undamaged packets must decode first; otherwise the refusals below would prove nothing.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(DecodeCommandPacket(CommandPacket(random))) << "valid packet " << i;
    int refused = 0;
    for (int i = 0; i < 10000; ++i) {
        std::vector<std::uint8_t> bytes = CommandPacket(random);
        for (int e = 1 + static_cast<int>(random() % 3); e > 0; --e) {
            // An earlier edit may have emptied the packet: this avoids a modulo by zero, and the
            // cases that touch an existing byte check again.
            const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
            switch (random() % 6) {
                case 0: if (!bytes.empty()) bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
                case 1: if (!bytes.empty()) bytes[at] = static_cast<std::uint8_t>(random()); break;
                case 2: bytes.resize(at); break;
                case 3: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random())); break;
                case 4: if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
                default:  // boundary values: headers, lengths and counts
                    // Sets up to two bytes to 0xFF or 0x80, which read as -1 and -128 in a header
                    // and can make a length or count very large.
                    for (std::size_t k = at; k < bytes.size() && k < at + 2; ++k) bytes[k] = random() & 1 ? 0xFF : 0x80;
            }
        }
        // Exact-size copy, so that AddressSanitizer sees any read past the end.
        auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        if (!DecodeCommandPacket(std::span<const std::uint8_t>(exact.get(), bytes.size()))) ++refused;
    }
    // Not every mutant is refused, since a changed payload byte still decodes; the bound shows
    // that many edits hit the structure.
    EXPECT_GT(refused, 4000);
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Engine::Allocator::Temp), 0) << "refused lists free what they read";
}

}  // namespace
}  // namespace GameCode::Network
