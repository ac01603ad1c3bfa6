/*
 * Checks UTF-8 encoding by two routes: into an array that the caller disposes, and into one large
 * buffer shared between calls. The first test encodes each case, decodes the result, decodes the
 * raw input as well, and then disposes the array. The second fills the shared buffer to its
 * capacity and shows that a refused text leaves the earlier contents readable.
 */
#include <gtest/gtest.h>

#include "src/core/foundation/GameSharedBuffer.h"

namespace GameCode::Core {
namespace {

// Takes ints because listing 0x80 and above directly as chars would be a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text.push_back(static_cast<char>(v));
    return text;
}

TEST(GameSharedBufferTest, Utf8RoundTripsAndRepairsInvalidBytes) {
    struct Case {
        const char* name;
        std::string input;
        // Length after repair, not of the input: 'a', 0x80, 'b' is three bytes but encodes to 1 +
        // 3 + 1 = 5, since U+FFFD takes three bytes.
        std::size_t encodedLength;
        std::string decoded;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"empty", "", 0, ""},
        {"ascii", "abc", 3, "abc"},
        {"chinese: three bytes each", "\xE4\xBD\xA0\xE5\xA5\xBD", 6, "\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"emoji: four bytes", "\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},
        {"lone continuation", Bytes({'a', 0x80, 'b'}), 5, "a" + fffd + "b"},
        {"truncated three-byte sequence", Bytes({0xE4, 0xBD}), 3, fffd},
        {"overlong slash", Bytes({0xC0, 0xAF}), 6, fffd + fffd},
        {"encoded surrogate", Bytes({0xED, 0xA0, 0x80}), 9, fffd + fffd + fffd},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), 12, fffd + fffd + fffd + fffd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = GameSharedBuffer::ConvertStringToNativeArray(c.input);
        EXPECT_EQ(bytes.Length(), c.encodedLength);
        EXPECT_EQ(GameSharedBuffer::ConvertNativeArrayToString(bytes), c.decoded);
        // The array above was already repaired while encoding; here the raw input reaches the
        // decoder, which has to repair it by itself.
        EXPECT_EQ(GameSharedBuffer::DecodeUtf8(
                      {reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()}),
                  c.decoded);
        bytes.Dispose();
        EXPECT_FALSE(bytes.IsCreated());
    }
}

TEST(GameSharedBufferTest, LargeBufferTakesUpToItsCapacityAndRefusesMore) {
    const std::string fits(GameSharedBuffer::kLargeBufferBytes, 'x');
    const auto used = GameSharedBuffer::EncodeIntoLargeBuffer(fits);
    EXPECT_EQ(used.size(), fits.size());
    EXPECT_EQ(used.data(), GameSharedBuffer::MainThreadLargeBuffer().data());

    // Puts known bytes at the start, so that the check after the throw can tell whether the
    // refused call overwrote them.
    GameSharedBuffer::EncodeIntoLargeBuffer("keep");
    // 66667 Chinese characters are 200001 bytes: one past the end.
    std::string tooLong;
    for (int i = 0; i < 66667; ++i) tooLong += "\xE4\xBD\xA0";
    EXPECT_THROW(GameSharedBuffer::EncodeIntoLargeBuffer(tooLong), std::length_error);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(GameSharedBuffer::MainThreadLargeBuffer().data()), 4),
              "keep");
}

}  // namespace
}  // namespace GameCode::Core
