#pragma once
// Reads little-endian values from received bytes with a bounds check on every read. A read past
// the end, or an invalid value (a bool other than 0 or 1), fails it and every later read: the
// decoder checks Ok() once at the end instead of after each field.
//
//     PacketReader reader(packet);
//     std::int32_t id = 0;
//     std::string text;
//     reader.ReadI32(id);
//     reader.ReadString(text);
//     if (!reader.Ok() || !reader.AtEnd()) return Malformed();
#include <bit>
#include <cstdint>
#include <span>
#include <string>

namespace Engine::Net {

class PacketReader {
public:
    explicit PacketReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ReadU8(std::uint8_t& v) {
        if (!Need(1)) return false;
        v = bytes_[pos_++];
        return true;
    }
    bool ReadU16(std::uint16_t& v) { return ReadLE(v, 2); }
    bool ReadU32(std::uint32_t& v) { return ReadLE(v, 4); }
    bool ReadU64(std::uint64_t& v) { return ReadLE(v, 8); }
    bool ReadI8(std::int8_t& v) { return ReadAs<std::uint8_t>(v); }
    bool ReadI16(std::int16_t& v) { return ReadAs<std::uint16_t>(v); }
    bool ReadI32(std::int32_t& v) { return ReadAs<std::uint32_t>(v); }
    bool ReadI64(std::int64_t& v) { return ReadAs<std::uint64_t>(v); }
    bool ReadF32(float& v) {
        std::uint32_t bits = 0;
        if (!ReadU32(bits)) return false;
        v = std::bit_cast<float>(bits);
        return true;
    }
    bool ReadF64(double& v) {
        std::uint64_t bits = 0;
        if (!ReadU64(bits)) return false;
        v = std::bit_cast<double>(bits);
        return true;
    }
    bool ReadBool(bool& v) {
        std::uint8_t byte = 0;
        if (!ReadU8(byte)) return false;
        if (byte > 1) return Fail();
        v = byte == 1;
        return true;
    }
    /// A view of the next `count` bytes, valid while the packet lives.
    bool ReadBytes(std::size_t count, std::span<const std::uint8_t>& v) {
        if (!Need(count)) return false;
        v = bytes_.subspan(pos_, count);
        pos_ += count;
        return true;
    }
    bool ReadString(std::string& v) {
        std::uint32_t length = 0;
        std::span<const std::uint8_t> data;
        if (!ReadU32(length) || !ReadBytes(length, data)) return false;
        v.assign(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
    }
    /// Reads an element count and checks that at least count * minBytesEach bytes remain, so that
    /// a forged count cannot make the caller reserve or loop far beyond the packet.
    bool ReadCount(std::uint32_t& count, std::size_t minBytesEach) {
        if (!ReadU32(count)) return false;
        if (minBytesEach != 0 && count > Remaining() / minBytesEach) return Fail();
        return true;
    }

    /// Passes over whatever remains.
    void SkipToEnd() {
        if (!failed_) pos_ = bytes_.size();
    }

    /// Marks the data as invalid (for checks the caller makes itself).
    bool Fail() {
        failed_ = true;
        return false;
    }
    bool Ok() const { return !failed_; }
    bool AtEnd() const { return pos_ == bytes_.size(); }
    std::size_t Remaining() const { return failed_ ? 0 : bytes_.size() - pos_; }
    std::size_t Position() const { return pos_; }

private:
    bool Need(std::size_t count) {
        if (failed_ || bytes_.size() - pos_ < count) return Fail();
        return true;
    }
    template <typename T>
    bool ReadLE(T& v, int count) {
        if (!Need(static_cast<std::size_t>(count))) return false;
        T value = 0;
        for (int i = 0; i < count; ++i) value |= static_cast<T>(static_cast<T>(bytes_[pos_ + i]) << (8 * i));
        pos_ += static_cast<std::size_t>(count);
        v = value;
        return true;
    }
    template <typename Unsigned, typename Signed>
    bool ReadAs(Signed& v) {
        Unsigned raw = 0;
        if (!ReadLE(raw, sizeof(Unsigned))) return false;
        v = static_cast<Signed>(raw);
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace Engine::Net
