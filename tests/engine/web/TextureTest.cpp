/*
 * Checks that PNG and JPEG bytes become RGBA pixels, that unusable or oversized input is refused
 * with a message, and that the asynchronous form reports the same kinds of outcome. The input
 * images come from the generators in the media fixtures, so the expected sizes and pixels are
 * known. A failed decode returns false with a reason and leaves the given texture as it was; the
 * asynchronous one returns a null texture with the reason.
 */
#include "engine/web/Texture.h"

#include <gtest/gtest.h>

#include "MediaFixtures.h"
#include "engine/core/FrameLoop.h"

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
    // Row 2 of 5 pixels plus 4 is pixel 14, at byte 56; a bottom-up image would show y = 0 here.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{4, 2, 6, 255}));

    Texture jpeg;
    ASSERT_TRUE(Texture::TryDecode(Testing::MakeJpeg(16, 9), jpeg, error)) << error;
    EXPECT_EQ(jpeg.Width(), 16);
    EXPECT_EQ(jpeg.Height(), 9);
    // JPEG is lossy, so the grey of 128 gets a tolerance; it has no alpha, which must be filled
    // with exactly 255.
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
        // Starts as a valid 1 x 1 texture, so that a partial result of a failed decode would show.
        Texture texture(1, 1, {1, 2, 3, 4});
        std::string error;
        EXPECT_FALSE(Texture::TryDecode(c.bytes, texture, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(texture.Width(), 1);  // untouched on failure
    }
    // 2 x 2 RGBA needs 16 bytes; 3 must be rejected.
    EXPECT_THROW(Texture(2, 2, {1, 2, 3}), std::invalid_argument);
}

TEST(TextureTest, AStatedSizeOverThePixelCapIsRefusedBeforeDecoding) {
    constexpr std::uint64_t kCap = 4096 * 4096;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint64_t cap;
        std::string error;  // empty: decoded
    };
    // The cap is inclusive: 8 x 8 passes at 64 and fails at 63. 70000 x 1 is far below the cap in
    // pixels and fails on the length of its side instead.
    const Case cases[] = {
        // A 1 GiB picture claimed by a file of a few dozen bytes: refused before any allocation.
        {"png claiming 16000 x 16000", Testing::MakePngClaimingSize(16000, 16000), kCap,
         "PNG image of 16000 x 16000 pixels is over the cap of 16777216 pixels"},
        {"jpeg claiming 16000 x 16000", Testing::MakeJpegClaimingSize(16000, 16000), kCap,
         "JPEG image of 16000 x 16000 pixels is over the cap of 16777216 pixels"},
        {"png claiming past the largest side", Testing::MakePngClaimingSize(70000, 1), kCap,
         "PNG image size is out of range"},
        {"png one pixel over", Testing::MakePng(8, 8), 63, "PNG image of 8 x 8 pixels is over the cap of 63 pixels"},
        {"png at the cap", Testing::MakePng(8, 8), 64, ""},
        {"jpeg one pixel over", Testing::MakeJpeg(8, 4), 31, "JPEG image of 8 x 4 pixels is over the cap of 31 pixels"},
        {"jpeg at the cap", Testing::MakeJpeg(8, 4), 32, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture texture;
        std::string error;
        // An empty expected message stands for success, and the message must then stay empty too.
        EXPECT_EQ(Texture::TryDecode(c.bytes, texture, error, c.cap), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(TextureTest, DecodeAsyncGivesTheTextureOrTheReason) {
    ASSERT_TRUE(FrameLoop::IsMainThread());
    // All three are started before the first is waited for, so each must keep its own result.
    Task<Texture::DecodeResult> good = Texture::DecodeAsync(Testing::MakePng(6, 2));
    Task<Texture::DecodeResult> capped = Texture::DecodeAsync(Testing::MakePngClaimingSize(16000, 16000), 4096 * 4096);
    Task<Texture::DecodeResult> bad = Texture::DecodeAsync({'n', 'o'});
    const Texture::DecodeResult decoded = good.GetResultBlocking();
    ASSERT_NE(decoded.texture, nullptr) << decoded.error;
    EXPECT_EQ(decoded.texture->Width(), 6);
    EXPECT_EQ(decoded.texture->Height(), 2);
    const Texture::DecodeResult refused = capped.GetResultBlocking();
    EXPECT_EQ(refused.texture, nullptr);
    EXPECT_EQ(refused.error, "PNG image of 16000 x 16000 pixels is over the cap of 16777216 pixels");
    EXPECT_EQ(bad.GetResultBlocking().error, "Unknown image format (expected PNG or JPEG)");
}

}  // namespace
}  // namespace Engine
