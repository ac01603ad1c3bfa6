/*
 * Writes values to bytes through ValueCodec, reads them back, and pins the size and byte order of
 * the result as well as the refusal of malformed input. Encode produces the bytes and RoundTrip
 * decodes them again, checking that the reader ends exactly where the writer stopped. A Vec3 codec
 * defined here shows that a type from outside the library takes the same path. The malformed cases
 * skip the writer and feed handmade bytes straight to a reader.
 */
#include "engine/net/ValueCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace Engine::Net {
namespace {

enum class Mood : std::int32_t { Calm = 0, Angry = 5, Negative = -3 };

struct Vec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const Vec3&) const = default;
};

}  // namespace

// A specialization has to be declared in a namespace enclosing the primary template, so the
// anonymous namespace is closed around it. It must also come before the first use of
// ValueCodec<Vec3>.
template <>
struct ValueCodec<Vec3> {
    // Three floats of 4 bytes each.
    static constexpr std::size_t kMinBytes = 12;
    static void Write(PacketWriter& w, const Vec3& v) {
        w.WriteF32(v.x);
        w.WriteF32(v.y);
        w.WriteF32(v.z);
    }
    // Reads in the order Write wrote. The first failed read ends the chain, so v may be partly
    // filled when this returns false.
    static bool Read(PacketReader& r, Vec3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }
};

namespace {

// Copies the bytes out, since the writer that holds them dies on return.
template <typename T>
std::vector<std::uint8_t> Encode(const T& value) {
    PacketWriter writer;
    ValueCodec<T>::Write(writer, value);
    return {writer.Bytes().begin(), writer.Bytes().end()};
}

// Compares size and reader position only; comparing the returned value is left to the caller.
// AtEnd catches a Read that consumes fewer bytes than Write produced.
template <typename T>
T RoundTrip(const T& value, std::size_t expectedBytes) {
    const std::vector<std::uint8_t> bytes = Encode(value);
    EXPECT_EQ(bytes.size(), expectedBytes);
    PacketReader reader(bytes);
    T out{};
    EXPECT_TRUE(ValueCodec<T>::Read(reader, out));
    EXPECT_TRUE(reader.AtEnd());
    return out;
}

TEST(ValueCodecTest, EachKindRoundTripsInItsDocumentedSize) {
    EXPECT_EQ(RoundTrip<std::int32_t>(-123456, 4), -123456);
    EXPECT_EQ(RoundTrip<std::uint8_t>(250, 1), 250);
    EXPECT_EQ(RoundTrip<std::uint16_t>(65000, 2), 65000);
    EXPECT_EQ(RoundTrip<std::uint32_t>(0xDEADBEEF, 4), 0xDEADBEEFu);
    EXPECT_EQ(RoundTrip<float>(-1.5f, 4), -1.5f);
    EXPECT_EQ(RoundTrip<double>(1e300, 8), 1e300);
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(RoundTrip<float>(std::numeric_limits<float>::quiet_NaN(), 4)));
    EXPECT_EQ(RoundTrip<bool>(true, 1), true);
    EXPECT_EQ(RoundTrip<Mood>(Mood::Negative, 4), Mood::Negative);
    // A 4-byte length, then 6 bytes of text: é takes two bytes in UTF-8.
    EXPECT_EQ(RoundTrip<std::string>("héllo", 4 + 6), "héllo");
    // An absent text and an empty one both take 4 bytes, so those bytes alone must tell them
    // apart.
    EXPECT_EQ(RoundTrip<std::optional<std::string>>(std::nullopt, 4), std::nullopt);
    EXPECT_EQ(RoundTrip<std::optional<std::string>>(std::string(), 4), std::string());
    EXPECT_EQ(RoundTrip<std::vector<std::uint32_t>>({1, 2, 3}, 4 + 12), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(RoundTrip<std::vector<std::int32_t>>({-1}, 4 + 4), (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(RoundTrip<std::vector<float>>({}, 4), (std::vector<float>{}));
    EXPECT_EQ(RoundTrip<Vec3>({1, 2, 3}, 12), (Vec3{1, 2, 3}));
}

TEST(ValueCodecTest, LittleEndianBytes) {
    EXPECT_EQ(Encode<std::int32_t>(-2), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Encode<std::uint16_t>(0x1234), (std::vector<std::uint8_t>{0x34, 0x12}));
    // 1.0f has the bit pattern 0x3F800000, lowest byte first.
    EXPECT_EQ(Encode<float>(1.0f), (std::vector<std::uint8_t>{0, 0, 0x80, 0x3F}));
    EXPECT_EQ(Encode<std::string>("ab"), (std::vector<std::uint8_t>{2, 0, 0, 0, 'a', 'b'}));
}

TEST(ValueCodecTest, InvalidInputFailsTheReaderForGood) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::function<bool(PacketReader&)> read;
    };
    // The lengths lie in different ways: 5 characters announced with 1 present, a count of
    // 0x7FFFFFFF with 8 bytes left, a count of 3 with two elements. The text length 0xFFFFFFFE
    // would wrap to 2 if a 32-bit bounds check added 4 to it.
    const std::vector<Case> cases{
        {"bool of 2", {2}, [](PacketReader& r) { bool v; return ValueCodec<bool>::Read(r, v); }},
        {"short int32", {1, 2, 3}, [](PacketReader& r) { std::int32_t v; return ValueCodec<std::int32_t>::Read(r, v); }},
        {"text longer than the packet", {5, 0, 0, 0, 'a'},
         [](PacketReader& r) { std::string v; return ValueCodec<std::string>::Read(r, v); }},
        {"text length near 4 GiB", {0xFE, 0xFF, 0xFF, 0xFF},
         [](PacketReader& r) { std::optional<std::string> v; return ValueCodec<std::optional<std::string>>::Read(r, v); }},
        {"forged list count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4},
         [](PacketReader& r) { std::vector<std::uint32_t> v; return ValueCodec<std::vector<std::uint32_t>>::Read(r, v); }},
        {"list count one too many", {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
         [](PacketReader& r) { std::vector<float> v; return ValueCodec<std::vector<float>>::Read(r, v); }},
    };
    for (const Case& c : cases) {
        PacketReader reader(c.bytes);
        EXPECT_FALSE(c.read(reader)) << c.name;
        EXPECT_FALSE(reader.Ok()) << c.name;
        // Several cases leave bytes unread, such as the three of the short int32, so this read
        // would succeed if the failure did not stick.
        std::uint8_t next = 0;
        EXPECT_FALSE(reader.ReadU8(next)) << c.name << ": a failed reader stays failed";
    }
}

}  // namespace
}  // namespace Engine::Net
