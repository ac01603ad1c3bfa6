#pragma once
// Appends little-endian values to a growing byte buffer: the only way the layer writes the wire.
//
//     PacketWriter writer;
//     writer.WriteI32(objectId);
//     writer.WriteString("text");
//     transport.Send(peer, writer.Bytes());
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace Engine::Net {

class PacketWriter {
public:
    void WriteU8(std::uint8_t v) { bytes_.push_back(v); }
    void WriteU16(std::uint16_t v) { WriteLE(v, 2); }
    void WriteU32(std::uint32_t v) { WriteLE(v, 4); }
    void WriteU64(std::uint64_t v) { WriteLE(v, 8); }
    void WriteI8(std::int8_t v) { WriteU8(static_cast<std::uint8_t>(v)); }
    void WriteI16(std::int16_t v) { WriteU16(static_cast<std::uint16_t>(v)); }
    void WriteI32(std::int32_t v) { WriteU32(static_cast<std::uint32_t>(v)); }
    void WriteI64(std::int64_t v) { WriteU64(static_cast<std::uint64_t>(v)); }
    void WriteF32(float v) { WriteU32(std::bit_cast<std::uint32_t>(v)); }
    void WriteF64(double v) { WriteU64(std::bit_cast<std::uint64_t>(v)); }
    void WriteBool(bool v) { WriteU8(v ? 1 : 0); }
    void WriteBytes(std::span<const std::uint8_t> v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    /// Byte length (unsigned 32-bit), then the UTF-8 bytes.
    void WriteString(std::string_view v) {
        WriteU32(static_cast<std::uint32_t>(v.size()));
        const auto* data = reinterpret_cast<const std::uint8_t*>(v.data());
        bytes_.insert(bytes_.end(), data, data + v.size());
    }

    /// Overwrite bytes written earlier (a length or count that is known only afterwards).
    void PatchU16(std::size_t offset, std::uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void PatchU32(std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::size_t Size() const { return bytes_.size(); }
    bool Empty() const { return bytes_.empty(); }
    void Clear() { bytes_.clear(); }
    /// Drops everything after the first `size` bytes.
    void Truncate(std::size_t size) { bytes_.resize(size); }

private:
    void WriteLE(std::uint64_t v, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace Engine::Net
