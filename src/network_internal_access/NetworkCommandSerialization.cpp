/*
 * Turns one NetworkCommand into its compact wire bytes and back. PayloadCount asks the hook how
 * many payload bytes a type needs, and IsWritable, EncodedBytes and Write all build on that
 * answer, so the hook must give the same count for a type from the check through to the write.
 * Read never asks the hook: it takes the length from the header byte, and payload bytes that were
 * not sent come back as zero. Write and Read stage their bytes in the one array behind Buffer, so
 * its contents last only until the next of either call.
 */
#include "src/network_internal_access/NetworkCommandSerialization.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

namespace GameCode::Network {

std::function<int(std::uint16_t)> NetworkCommandSerialization::GetNetworkActionCommandRequireByteCount;

std::array<std::uint8_t, NetworkCommandSerialization::kBufferBytes>& NetworkCommandSerialization::Buffer() {
    static std::array<std::uint8_t, kBufferBytes> buffer{};
    return buffer;
}

// With a hook answering 8, Write sends header 10 and 11 bytes in all when there are no extra
// bytes.
std::size_t NetworkCommandSerialization::PayloadCount(std::uint16_t actionType) {
    if (!GetNetworkActionCommandRequireByteCount) return NetworkCommandDataPack::kBytes;
    const int count = GetNetworkActionCommandRequireByteCount(actionType);
    if (count < 0 || count > static_cast<int>(NetworkCommandDataPack::kBytes)) {
        throw std::out_of_range(fmt::format("network command type {}: payload byte count {} is outside 0 to 48",
                                            actionType, count));
    }
    return static_cast<std::size_t>(count);
}

bool NetworkCommandSerialization::IsWritable(const NetworkCommand& command) {
    try {
        // Called only for its range check. Any other exception the hook throws passes through to
        // the caller.
        PayloadCount(command.actionType);
    } catch (const std::out_of_range&) {
        return false;
    }
    return !command.HasExternalBytes() || command.externalByteDataForOneFrame.Length() <= kMaxExternalBytes;
}

// Must stay in step with Write: 8 payload bytes and 5 extra bytes give 1 + 2 + 8 + 2 + 5 = 18.
// Throws like PayloadCount for a count out of range.
std::size_t NetworkCommandSerialization::EncodedBytes(const NetworkCommand& command) {
    const std::size_t record = 1 + kTypeBytes + PayloadCount(command.actionType);
    return command.HasExternalBytes() ? record + 2 + command.externalByteDataForOneFrame.Length() : record;
}

namespace {

// The record as laid out in memory (type, then the words), little-endian on every host. On a
// little-endian host that is the values' own bytes, copied as they are.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Fills all 50 bytes of out whatever the type's count is; the caller then sends only the first n.
void StageRecord(const NetworkCommand& command, std::uint8_t* out) {
    if constexpr (kLittleEndianHost) {
        std::memcpy(out, &command.actionType, 2);
        std::memcpy(out + 2, &command.allValues, NetworkCommandDataPack::kBytes);
        return;
    }
    // Low byte first: type 300 becomes 44, 1.
    out[0] = static_cast<std::uint8_t>(command.actionType);
    out[1] = static_cast<std::uint8_t>(command.actionType >> 8);
    for (std::size_t w = 0; w < NetworkCommandDataPack::kWords; ++w) {
        const std::uint32_t word = command.allValues.Word(w);
        for (std::size_t b = 0; b < 4; ++b) out[2 + w * 4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
}

// Fills the record from its first n bytes; the rest stays zero.
void UnstageRecord(const std::uint8_t* in, std::size_t n, NetworkCommand& command) {
    // The zeroed copy lets the full-size reads below run on a short record. With n = 8, v1 arrives
    // whole, v2 keeps its low two bytes and the rest is zero. n must not exceed 50, which Read
    // checks beforehand.
    std::array<std::uint8_t, NetworkCommandSerialization::kMaxHeader> record{};
    std::memcpy(record.data(), in, n);
    if constexpr (kLittleEndianHost) {
        std::memcpy(&command.actionType, record.data(), 2);
        std::memcpy(&command.allValues, record.data() + 2, NetworkCommandDataPack::kBytes);
        return;
    }
    command.actionType = static_cast<std::uint16_t>(record[0] | (record[1] << 8));
    for (std::size_t w = 0; w < NetworkCommandDataPack::kWords; ++w) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(record[2 + w * 4 + b]) << (8 * b);
        command.allValues.SetWord(w, word);
    }
}

}  // namespace

void NetworkCommandSerialization::Write(Engine::Net::PacketWriter& writer, const NetworkCommand& command) {
    const std::size_t n = PayloadCount(command.actionType) + kTypeBytes;
    const bool extra = command.HasExternalBytes();
    const std::span<const std::uint8_t> bytes =
        extra ? std::span<const std::uint8_t>(command.externalByteDataForOneFrame.AsSpan()) : std::span<const std::uint8_t>();
    // Checked before the first byte is written, because the 16-bit length field would turn 65536
    // into 0.
    if (bytes.size() > kMaxExternalBytes) {
        throw std::length_error(fmt::format("network command type {}: {} extra bytes, at most 65535 fit",
                                            command.actionType, bytes.size()));
    }
    auto& buffer = Buffer();
    // n is 2 to 50, so it fits a signed byte and is never 0, which leaves the sign free to flag
    // extra bytes.
    writer.WriteI8(static_cast<std::int8_t>(extra ? -static_cast<int>(n) : static_cast<int>(n)));
    StageRecord(command, buffer.data());
    writer.WriteBytes({buffer.data(), n});
    if (!extra) return;
    writer.WriteU16(static_cast<std::uint16_t>(bytes.size()));
    // Overwrites the staged record, so this must follow the write of the record.
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    writer.WriteBytes({buffer.data(), bytes.size()});
}

bool NetworkCommandSerialization::Read(Engine::Net::PacketReader& reader, NetworkCommand& command) {
    command = NetworkCommand{};
    std::int8_t header = 0;
    if (!reader.ReadI8(header)) return false;
    const std::size_t n = static_cast<std::size_t>(std::abs(static_cast<int>(header)));
    // Header 0 fails here, and so does -128, whose absolute value is taken as an int. Passing this
    // test is what keeps UnstageRecord's copy within its array.
    if (n < kTypeBytes || n > kMaxHeader) return reader.Fail();
    std::span<const std::uint8_t> record;
    if (!reader.ReadBytes(n, record)) return false;
    auto& buffer = Buffer();
    std::copy(record.begin(), record.end(), buffer.begin());
    UnstageRecord(buffer.data(), n, command);
    if (header > 0) return true;
    std::uint16_t length = 0;
    std::span<const std::uint8_t> extra;
    // On failure here the command already holds its type and payload, so a caller must not use it
    // after false.
    if (!reader.ReadU16(length) || !reader.ReadBytes(length, extra)) return false;
    std::copy(extra.begin(), extra.end(), buffer.begin());
    // A length of 0 still creates the array, so an empty set of extra bytes stays distinct from
    // none. The memory can start uninitialised because the copy below fills all of it.
    command.externalByteDataForOneFrame =
        Engine::NativeArray<std::uint8_t>(length, Engine::Allocator::Temp, Engine::NativeArrayOptions::UninitializedMemory);
    std::copy(buffer.begin(), buffer.begin() + length, command.externalByteDataForOneFrame.AsSpan().begin());
    return true;
}

}  // namespace GameCode::Network
