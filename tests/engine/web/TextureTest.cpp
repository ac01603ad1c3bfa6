/*
 * Checks image decoding into RGBA bytes and the refusal of bytes that hold no whole image. The
 * input is built in memory by the fixtures, and TryDecode answers in three ways at once: its
 * return value, the texture it fills and the error text.
 */
#include "engine/web/Texture.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"

namespace Engine {
namespace {

TEST(TextureTest, DecodesPngAndJpegIntoRgbaTopRowFirst) {
    Texture png;
    std::string error;
    ASSERT_TRUE(Texture::TryDecode(Testing::MakePng(5, 3), png, error)) << error;
    EXPECT_EQ(png.Width(), 5);
    EXPECT_EQ(png.Height(), 3);
    ASSERT_EQ(png.Pixels().size(), 5u * 3u * 4u);
    // Pixel (4, 2) is (x, y, x + y, 255).
    const std::uint8_t* p = &png.Pixels()[(2 * 5 + 4) * 4];
    // With a width of 5 the offset is (2 * 5 + 4) * 4 = 56, the last pixel of 60 bytes. Rows
    // stored bottom first would give 4, 0, 4, 255 here.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{4, 2, 6, 255}));

    Texture jpeg;
    ASSERT_TRUE(Texture::TryDecode(Testing::MakeJpeg(16, 9), jpeg, error)) << error;
    EXPECT_EQ(jpeg.Width(), 16);
    EXPECT_EQ(jpeg.Height(), 9);
    // JPEG is lossy, so the grey may be off by up to 3. It carries no alpha, so the decoder has to
    // fill in 255.
    EXPECT_NEAR(jpeg.Pixels()[0], 128, 3);
    EXPECT_EQ(jpeg.Pixels()[3], 255);
}

TEST(TextureTest, BadBytesAreRefusedWithAReason) {
    auto png = Testing::MakePng(4, 4);
    auto jpeg = Testing::MakeJpeg(8, 8);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"png cut after the header", std::vector<std::uint8_t>(png.begin(), png.begin() + 20)},
        {"jpeg cut in half", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture(1, 1, {1, 2, 3, 4});
        std::string error;
        EXPECT_FALSE(Texture::TryDecode(c.bytes, texture, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(texture.Width(), 1);  // untouched on failure
    }
    // 2 x 2 RGBA pixels take 16 bytes, so 3 cannot match.
    EXPECT_THROW(Texture(2, 2, {1, 2, 3}), std::invalid_argument);
}

}  // namespace
}  // namespace Engine
