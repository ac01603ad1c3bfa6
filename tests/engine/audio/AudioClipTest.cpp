/*
 * Decodes generated silent MP3 frames and checks the format, length and samples of the clip, then
 * checks that data without MP3 frames gives an error and leaves the clip empty.
 */
#include "engine/audio/AudioClip.h"

#include <gtest/gtest.h>

#include "tests/support/SilentMp3.h"

namespace Engine {
namespace {

TEST(AudioClipTest, DecodesMp3FramesWithRateChannelsAndLength) {
    AudioClip clip;
    std::string error;
    ASSERT_TRUE(AudioClip::TryDecodeMp3(Testing::MakeSilentMp3Frames(40), clip, error)) << error;
    EXPECT_EQ(clip.Frequency(), 44100);
    EXPECT_EQ(clip.Channels(), 2);
    // The decoder may hold back a frame or two at the ends; most of the 40 × 1152 frames come out.
    EXPECT_GE(clip.FrameCount(), 38u * 1152u);
    EXPECT_LE(clip.FrameCount(), 40u * 1152u);
    // Length is in seconds: all 40 frames would give 46080 / 44100, about 1.045.
    EXPECT_NEAR(clip.Length(), clip.FrameCount() / 44100.0, 1e-4);
    // ASSERT stops at the first sample that is not silent, where EXPECT could report tens of
    // thousands.
    for (float sample : clip.Samples()) ASSERT_EQ(sample, 0.0f);
}

TEST(AudioClipTest, DataWithoutFramesIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"text", std::vector<std::uint8_t>(500, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioClip clip;
        std::string error;
        EXPECT_FALSE(AudioClip::TryDecodeMp3(c.bytes, clip, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(clip.FrameCount(), 0u);
    }
    // Three samples cannot be shared out evenly between two channels.
    EXPECT_THROW(AudioClip(44100, 2, {0.0f, 0.0f, 0.0f}), std::invalid_argument);
}

}  // namespace
}  // namespace Engine
