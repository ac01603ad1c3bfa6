#pragma once
// The 48-byte payload of one network command: twelve 32-bit words that carry a command struct of
// the downloaded code (at most 48 bytes, plain data).
//
//     struct Jump { float height; std::int32_t combo; };
//     NetworkCommandDataPack pack = NetworkCommandDataPack::From(Jump{2.5f, 3});
//     Jump back = pack.As<Jump>();
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace GameCode::Network {

class NetworkCommandDataPack {
public:
    static constexpr std::size_t kBytes = 48;
    static constexpr std::size_t kWords = 12;

    template <typename T>
    static NetworkCommandDataPack From(const T& source) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kBytes, "a command struct is plain data of at most 48 bytes");
        NetworkCommandDataPack pack;
        std::memcpy(pack.words_.data(), &source, sizeof(T));
        return pack;
    }
    template <typename T>
    T As() const {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kBytes, "a command struct is plain data of at most 48 bytes");
        T value{};
        std::memcpy(&value, words_.data(), sizeof(T));
        return value;
    }

    /// Word i (0 for v1 ... 11 for v12).
    std::uint32_t Word(std::size_t i) const { return words_.at(i); }
    void SetWord(std::size_t i, std::uint32_t value) { words_.at(i) = value; }

    bool operator==(const NetworkCommandDataPack&) const = default;

private:
    std::array<std::uint32_t, kWords> words_{};  ///< v1 to v12, in that order
};
static_assert(sizeof(NetworkCommandDataPack) == NetworkCommandDataPack::kBytes);

}  // namespace GameCode::Network
