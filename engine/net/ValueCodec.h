#pragma once
// How one value of a synchronised variable or a call argument is written on the wire. The layer
// brings codecs for the integer kinds, float, double, bool, text, enumerations (as their
// underlying integer) and lists of any kind; the system adds its own kinds by specialising
// ValueCodec in namespace Engine::Net:
//
//     template <> struct Engine::Net::ValueCodec<glm::vec3> {
//         static constexpr std::size_t kMinBytes = 12;
//         static void Write(PacketWriter& w, const glm::vec3& v) { w.WriteF32(v.x); ... }
//         static bool Read(PacketReader& r, glm::vec3& v) { return r.ReadF32(v.x) && ...; }
//     };
//
// | kind                     | bytes | encoding                                              |
// |--------------------------|-------|-------------------------------------------------------|
// | u8, i8, bool             | 1     | bool is 0 or 1; any other byte is malformed           |
// | u16, i16                 | 2     |                                                       |
// | u32, i32, float          | 4     | float as its IEEE 754 bit pattern                     |
// | u64, i64, double         | 8     |                                                       |
// | enumeration              | as its underlying integer                                     |
// | text                     | 4 + L | byte length L (u32), then L UTF-8 bytes               |
// | optional text            | 4 + L | as text; length 0xFFFFFFFF (and no bytes) for none    |
// | list of T                | 4 + . | element count (u32), then each element                |
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/net/PacketReader.h"
#include "engine/net/PacketWriter.h"

namespace Engine::Net {

template <typename T, typename Enable = void>
struct ValueCodec;

#define ENGINE_NET_SCALAR_CODEC(Type, Suffix, Bytes)                                          \
    template <>                                                                               \
    struct ValueCodec<Type> {                                                                 \
        static constexpr std::size_t kMinBytes = Bytes;                                       \
        static void Write(PacketWriter& writer, Type value) { writer.Write##Suffix(value); }  \
        static bool Read(PacketReader& reader, Type& value) { return reader.Read##Suffix(value); } \
    };
ENGINE_NET_SCALAR_CODEC(std::uint8_t, U8, 1)
ENGINE_NET_SCALAR_CODEC(std::int8_t, I8, 1)
ENGINE_NET_SCALAR_CODEC(bool, Bool, 1)
ENGINE_NET_SCALAR_CODEC(std::uint16_t, U16, 2)
ENGINE_NET_SCALAR_CODEC(std::int16_t, I16, 2)
ENGINE_NET_SCALAR_CODEC(std::uint32_t, U32, 4)
ENGINE_NET_SCALAR_CODEC(std::int32_t, I32, 4)
ENGINE_NET_SCALAR_CODEC(float, F32, 4)
ENGINE_NET_SCALAR_CODEC(std::uint64_t, U64, 8)
ENGINE_NET_SCALAR_CODEC(std::int64_t, I64, 8)
ENGINE_NET_SCALAR_CODEC(double, F64, 8)
#undef ENGINE_NET_SCALAR_CODEC

template <typename T>
struct ValueCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    using Underlying = std::underlying_type_t<T>;
    static constexpr std::size_t kMinBytes = sizeof(Underlying);
    static void Write(PacketWriter& writer, T value) {
        ValueCodec<Underlying>::Write(writer, static_cast<Underlying>(value));
    }
    static bool Read(PacketReader& reader, T& value) {
        Underlying raw{};
        if (!ValueCodec<Underlying>::Read(reader, raw)) return false;
        value = static_cast<T>(raw);
        return true;
    }
};

template <>
struct ValueCodec<std::string> {
    static constexpr std::size_t kMinBytes = 4;
    static void Write(PacketWriter& writer, const std::string& value) { writer.WriteString(value); }
    static bool Read(PacketReader& reader, std::string& value) { return reader.ReadString(value); }
};

template <>
struct ValueCodec<std::optional<std::string>> {
    static constexpr std::size_t kMinBytes = 4;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static void Write(PacketWriter& writer, const std::optional<std::string>& value) {
        if (value) {
            writer.WriteString(*value);
        } else {
            writer.WriteU32(kNone);
        }
    }
    static bool Read(PacketReader& reader, std::optional<std::string>& value) {
        std::uint32_t length = 0;
        if (!reader.ReadU32(length)) return false;
        if (length == kNone) {
            value.reset();
            return true;
        }
        std::span<const std::uint8_t> data;
        if (!reader.ReadBytes(length, data)) return false;
        value.emplace(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
    }
};

/// Smallest encoded size of a T (1 when its codec does not say): bounds forged element counts.
template <typename T>
constexpr std::size_t MinEncodedBytes() {
    if constexpr (requires { ValueCodec<T>::kMinBytes; }) {
        return ValueCodec<T>::kMinBytes > 0 ? ValueCodec<T>::kMinBytes : 1;
    } else {
        return 1;
    }
}

template <typename T>
struct ValueCodec<std::vector<T>> {
    static constexpr std::size_t kMinBytes = 4;
    static void Write(PacketWriter& writer, const std::vector<T>& value) {
        writer.WriteU32(static_cast<std::uint32_t>(value.size()));
        for (const T& element : value) ValueCodec<T>::Write(writer, element);
    }
    static bool Read(PacketReader& reader, std::vector<T>& value) {
        std::uint32_t count = 0;
        if (!reader.ReadCount(count, MinEncodedBytes<T>())) return false;
        value.clear();
        value.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            T element{};
            if (!ValueCodec<T>::Read(reader, element)) return false;
            value.push_back(std::move(element));
        }
        return true;
    }
};

/// True when T has a codec.
template <typename T>
concept WireValue = requires(PacketWriter& w, PacketReader& r, const T& in, T& out) {
    ValueCodec<T>::Write(w, in);
    { ValueCodec<T>::Read(r, out) } -> std::same_as<bool>;
};

}  // namespace Engine::Net
