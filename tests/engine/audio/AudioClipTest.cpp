/*
 * Decodes silent MP3 data made by a helper and checks the resulting clips and the refusals.
 * TryDecodeMp3 answers through a bool, the clip and an error text, and the refusal tests look at
 * all three. The last test changes the decode limits that every call without explicit limits uses,
 * so it has to put the defaults back before it ends.
 */
#include "engine/audio/AudioClip.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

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
    // FrameCount counts one step in time for both channels together: 46080 / 44100 is about 1.045
    // s, not twice that.
    EXPECT_NEAR(clip.Length(), clip.FrameCount() / 44100.0, 1e-4);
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
    // Three samples cannot be shared out evenly over two channels.
    EXPECT_THROW(AudioClip(44100, 2, {0.0f, 0.0f, 0.0f}), std::invalid_argument);
}

TEST(AudioClipTest, AudioPastTheDecodeLimitsIsRefused) {
    // 40 frames: 46080 frames of stereo, about 1.045 s and 368640 bytes of samples.
    const std::vector<std::uint8_t> mp3 = Testing::MakeSilentMp3Frames(40);
    struct Case {
        const char* name;
        AudioClip::DecodeLimits limits;
        bool decodes;
    };
    // The audio lies between the small and the large value of each limit, so the cases exceed each
    // limit alone and then both.
    const Case cases[] = {
        {"the defaults", {}, true},
        {"room for both", {2.0, 400'000}, true},
        {"too long", {0.5, 400'000}, false},
        {"too many bytes", {2.0, 100'000}, false},
        {"both", {0.5, 100'000}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioClip clip;
        std::string error;
        EXPECT_EQ(AudioClip::TryDecodeMp3(mp3, clip, error, c.limits), c.decodes) << error;
        if (!c.decodes) {
            // The message names both limits, whichever one was exceeded.
            EXPECT_EQ(error, fmt::format(AudioClip::kTooLongError, c.limits.maxSeconds, c.limits.maxSampleBytes));
            EXPECT_EQ(clip.FrameCount(), 0u);
        }
    }
}

TEST(AudioClipTest, TheDecodeLimitsAreASetting) {
    const std::vector<std::uint8_t> mp3 = Testing::MakeSilentMp3Frames(40);
    AudioClip::SetDecodeLimits({0.5, AudioClip::DecodeLimits::kDefaultMaxSampleBytes});
    AudioClip clip;
    std::string error;
    EXPECT_FALSE(AudioClip::TryDecodeMp3(mp3, clip, error)) << "the setting applies to every decode";
    // No limits are passed here either, so the worker has to pick up the current setting.
    Task<AudioClip::DecodeResult> onWorker = AudioClip::DecodeMp3Async(mp3);
    EXPECT_EQ(onWorker.GetResultBlocking().clip, nullptr) << "also on a worker";
    EXPECT_THROW(AudioClip::SetDecodeLimits({0.0, 1}), std::invalid_argument);
    EXPECT_THROW(AudioClip::SetDecodeLimits({1.0, 0}), std::invalid_argument);
    // NaN compares false with everything, so a plain test for "zero or less" would let it through.
    EXPECT_THROW(AudioClip::SetDecodeLimits({std::nan(""), 1}), std::invalid_argument);
    EXPECT_EQ(AudioClip::CurrentDecodeLimits().maxSeconds, 0.5) << "a refused setting changes nothing";
    // Empty braces stand for the defaults; the decode below proves that they are back.
    AudioClip::SetDecodeLimits({});
    EXPECT_TRUE(AudioClip::TryDecodeMp3(mp3, clip, error)) << error;
}

}  // namespace
}  // namespace Engine
