// Randomised mutation of valid packets: every mutant must be either decoded or refused, never read
// out of bounds. Runs under AddressSanitizer and UBSan in CI (the sanitize preset).
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>

#include "engine/net/PacketCodec.h"
#include "engine/net/Transport.h"
#include "engine/net/ValueCodec.h"

namespace Engine::Net {
namespace {

// A stand-in schema: variable number k of behaviour b has kind (b + k) % kKinds.
constexpr int kKinds = 12;

// The value is dropped: what counts here is whether it could be read and how far the reader moved.
template <typename T>
bool ReadOne(PacketReader& reader) {
    T value{};
    return ValueCodec<T>::Read(reader, value);
}

// The numbering must stay the same as in WriteKind, or valid packets would no longer decode.
// Callers reduce the kind modulo kKinds, so the default branch stands for kind 11.
bool ReadKind(PacketReader& reader, int kind) {
    switch (kind) {
        case 0: return ReadOne<std::int32_t>(reader);
        case 1: return ReadOne<std::uint8_t>(reader);
        case 2: return ReadOne<std::uint16_t>(reader);
        case 3: return ReadOne<std::uint32_t>(reader);
        case 4: return ReadOne<float>(reader);
        case 5: return ReadOne<double>(reader);
        case 6: return ReadOne<bool>(reader);
        case 7: return ReadOne<std::string>(reader);
        case 8: return ReadOne<std::optional<std::string>>(reader);
        case 9: return ReadOne<std::vector<std::uint32_t>>(reader);
        case 10: return ReadOne<std::vector<std::int32_t>>(reader);
        default: return ReadOne<std::vector<float>>(reader);
    }
}

void WriteKind(PacketWriter& writer, int kind, std::mt19937& random) {
    // One draw decides both content and size, whatever the kind. Strings get 0 to 8 characters and
    // vectors 0 to 4 elements, so empty ones occur too.
    const std::uint32_t r = random();
    switch (kind) {
        case 0: writer.WriteI32(static_cast<std::int32_t>(r)); break;
        case 1: writer.WriteU8(static_cast<std::uint8_t>(r)); break;
        case 2: writer.WriteU16(static_cast<std::uint16_t>(r)); break;
        case 3: writer.WriteU32(r); break;
        case 4: writer.WriteF32(static_cast<float>(r)); break;
        case 5: writer.WriteF64(r * 0.5); break;
        case 6: writer.WriteBool(r & 1); break;
        case 7: writer.WriteString(std::string(r % 9, 'x')); break;
        // An odd draw writes a string and an even one writes none, so both forms of the optional
        // are covered.
        case 8: ValueCodec<std::optional<std::string>>::Write(writer, r & 1 ? std::optional<std::string>("ab") : std::nullopt); break;
        case 9: ValueCodec<std::vector<std::uint32_t>>::Write(writer, std::vector<std::uint32_t>(r % 5, r)); break;
        case 10: ValueCodec<std::vector<std::int32_t>>::Write(writer, std::vector<std::int32_t>(r % 5, -1)); break;
        default: ValueCodec<std::vector<float>>::Write(writer, std::vector<float>(r % 5, 1.5f)); break;
    }
}

// The count comes from the packet and may be forged, up to 65535. The loop therefore gives up at
// the first failed read instead of trusting it.
bool ReadValues(PacketReader& reader, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i) {
        ValueHeader value;
        // The header must be read first, since it selects the kind. The sum is computed as int and
        // cannot wrap at 256: 255 + 255 = 510 gives kind 6.
        if (!Read(reader, value) || !ReadKind(reader, (value.behaviour + value.variable) % kKinds)) return false;
    }
    return true;
}

/// Decodes a whole packet the way a receiver does; true when every message decodes exactly.
bool DecodeAll(std::span<const std::uint8_t> packet, Direction direction) {
    std::vector<Message> messages;
    std::string error;
    if (!SplitPacket(packet, direction, messages, error)) return false;
    for (const Message& message : messages) {
        // The reader sees one message's body only, so a wrong count inside it cannot eat into the
        // next message.
        PacketReader reader(message.body);
        bool ok = true;
        switch (message.type) {
            case MessageType::Welcome: {
                WelcomeBody body;
                ok = Read(reader, body);
                break;
            }
            // There is no body to read; the check after the switch still demands that nothing is
            // left over.
            case MessageType::StartScenesLoaded: break;
            case MessageType::Hello: {
                HelloBody body;
                ok = Read(reader, body);
                break;
            }
            case MessageType::Spawn: {
                SpawnHeader header;
                ok = Read(reader, header) && ReadValues(reader, header.valueCount);
                break;
            }
            case MessageType::Despawn: {
                std::int32_t id = 0;
                ok = reader.ReadI32(id);
                break;
            }
            case MessageType::Ownership: {
                OwnershipBody body;
                ok = Read(reader, body);
                break;
            }
            case MessageType::SyncValues: {
                SyncValuesHeader header;
                ok = Read(reader, header) && ReadValues(reader, header.valueCount);
                break;
            }
            // The three calls share one layout: a header, then arguments whose number and kinds
            // follow from the call number.
            case MessageType::ServerCall:
            case MessageType::TargetCall:
            case MessageType::ObserversCall: {
                CallHeader header;
                ok = Read(reader, header);
                // Call 6 takes 6 % 4 = 2 arguments, of kinds 6 and 7: a bool, then a string.
                // ValidPacket writes by the same rule, so the two must change together. Testing ok
                // first keeps the loop from using a header that could not be read.
                for (int a = 0; ok && a < header.call % 4; ++a) ok = ReadKind(reader, (header.call + a) % kKinds);
                break;
            }
        }
        // Leftover bytes count as a failure as well; otherwise a body with extra bytes at its end
        // would pass as decoded.
        if (!ok || !reader.Ok() || !reader.AtEnd()) return false;
    }
    return true;
}

// Builds one to four well-formed messages that are allowed in the given direction. Headers, counts
// and kinds follow the schema DecodeAll reads by, so any refusal of an unmutated packet is an
// error in one of the two.
std::vector<std::uint8_t> ValidPacket(std::mt19937& random, Direction direction) {
    PacketWriter writer;
    const int messages = 1 + static_cast<int>(random() % 4);
    for (int m = 0; m < messages; ++m) {
        if (direction == Direction::ToServer) {
            if (random() % 3 == 0) {
                // Beginning and ending at once gives a message with an empty body.
                EndMessage(writer, BeginMessage(writer, MessageType::StartScenesLoaded));
                continue;
            }
            const std::size_t at = BeginMessage(writer, MessageType::ServerCall);
            // Braces evaluate their elements from left to right, so the three draws happen in a
            // fixed order and the same seed gives the same packet.
            CallHeader header{static_cast<std::int32_t>(random() % 10), static_cast<std::uint8_t>(random() % 3),
                              static_cast<std::uint8_t>(random() % 8)};
            Write(writer, header);
            for (int a = 0; a < header.call % 4; ++a) WriteKind(writer, (header.call + a) % kKinds, random);
            EndMessage(writer, at);
            continue;
        }
        // These are the MessageType numbers sent to a client, for instance 3 for Spawn. The 7 must
        // match the length of the array, and the numbers must follow the enum if it is renumbered.
        const MessageType type = static_cast<MessageType>(std::array{1, 3, 4, 5, 6, 8, 9}[random() % 7]);
        const std::size_t at = BeginMessage(writer, type);
        switch (type) {
            case MessageType::Welcome: Write(writer, WelcomeBody{kProtocolVersion, 3}); break;
            case MessageType::Despawn: writer.WriteI32(5); break;
            case MessageType::Ownership: Write(writer, OwnershipBody{5, 2}); break;
            case MessageType::Spawn:
            // The two differ only in their header. The count written there must equal the number
            // of values that follow, which is 0 to 5.
            case MessageType::SyncValues: {
                const std::uint16_t count = static_cast<std::uint16_t>(random() % 6);
                if (type == MessageType::Spawn) {
                    Write(writer, SpawnHeader{5, 1, 2, count});
                } else {
                    Write(writer, SyncValuesHeader{5, count});
                }
                for (std::uint16_t i = 0; i < count; ++i) {
                    // Behaviour goes up to 2 and variable up to 11, so the sum reaches 13 and
                    // wraps round to kinds 0 and 1.
                    ValueHeader value{static_cast<std::uint8_t>(random() % 3), static_cast<std::uint8_t>(random() % 12)};
                    Write(writer, value);
                    WriteKind(writer, (value.behaviour + value.variable) % kKinds, random);
                }
                break;
            }
            // What remains are the calls sent to a client, with arguments chosen as for a
            // ServerCall: call 7 writes three, of kinds 7, 8 and 9.
            default: {
                CallHeader header{5, 0, static_cast<std::uint8_t>(random() % 8)};
                Write(writer, header);
                for (int a = 0; a < header.call % 4; ++a) WriteKind(writer, (header.call + a) % kKinds, random);
            }
        }
        EndMessage(writer, at);
    }
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

// Applies one to four random edits, each to the result of the one before. Edits may cancel out or
// write the value already there, so a mutant can still be a valid packet.
void Mutate(std::vector<std::uint8_t>& bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        // The position is drawn anew because earlier edits change the size. An emptied packet uses
        // 0, as a modulo by zero is undefined.
        const std::size_t at = bytes.empty() ? 0 : random() % bytes.size();
        switch (random() % 6) {
            case 0: if (!bytes.empty()) bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
            case 1: if (!bytes.empty()) bytes[at] = static_cast<std::uint8_t>(random()); break;
            // Cuts off everything from the position on; position 0 leaves an empty packet, which
            // only an insertion can fill again.
            case 2: bytes.resize(at); break;
            case 3: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random())); break;
            case 4: if (!bytes.empty()) bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default:  // a boundary value over four bytes: lengths and counts are the usual suspects
                // Each byte gets its own draw. Over a length field, FF FF FF 7F reads as
                // 0x7FFFFFFF, the largest signed 32-bit value. Near the end fewer than four bytes
                // are overwritten.
                for (std::size_t i = at; i < bytes.size() && i < at + 4; ++i) bytes[i] = random() & 1 ? 0xFF : 0x7F;
        }
    }
}

// Shows that writer and reader agree on the schema. Without this, refusals in the mutation test
// could come from the test's own packets rather than from the mutations.
TEST(PacketDecoderFuzzTest, ValidPacketsDecodeExactly) {
    // The standard fixes the output of mt19937 for a given seed, so a failure comes back with the
    // same packets on the next run.
    std::mt19937 random(1234);
    for (int i = 0; i < 500; ++i) {
        EXPECT_TRUE(DecodeAll(ValidPacket(random, Direction::ToClient), Direction::ToClient));
        EXPECT_TRUE(DecodeAll(ValidPacket(random, Direction::ToServer), Direction::ToServer));
    }
}

TEST(PacketDecoderFuzzTest, TwentyThousandMutantsAreDecodedOrRefusedWithoutStrayReads) {
    std::mt19937 random(20240611);
    int refused = 0;
    for (int i = 0; i < 20000; ++i) {
        const Direction direction = i % 2 == 0 ? Direction::ToClient : Direction::ToServer;
        std::vector<std::uint8_t> bytes = ValidPacket(random, direction);
        Mutate(bytes, random);
        // Exact-size copy, so that AddressSanitizer sees any read past the end.
        auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
        // Shrinking a vector keeps its capacity, so a read just past its size could still land in
        // memory that belongs to it.
        std::copy(bytes.begin(), bytes.end(), exact.get());
        // Either outcome is accepted for a single mutant; a stray read shows up as a sanitizer
        // report, not through this result.
        if (!DecodeAll(std::span<const std::uint8_t>(exact.get(), bytes.size()), direction)) ++refused;
    }
    // Guards against a decoder that lets nearly everything through: more than half of the 20000
    // must be turned away.
    EXPECT_GT(refused, 10000) << "most mutants must be refused";
}

}  // namespace
}  // namespace Engine::Net
