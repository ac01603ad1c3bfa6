/*
 * Checks how an audio source keeps its play position as frames are stepped with fixed time steps.
 * Most tests make a source with a one-second clip, call Play, step quarter-second frames and
 * compare IsPlaying and Time. They cover a natural end, Stop, looping, pitch, seeking, the pause
 * shared by all sources, and the loss of a clip or owner. The last test decodes MP3 data in the
 * background while frames keep running.
 */
#include "engine/audio/AudioSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/SilentMp3.h"

namespace Engine {
namespace {

// A quarter is exact in binary, so four steps add up to exactly one second.
constexpr float kQuarter = 0.25f;

class AudioSourceTest : public Testing::EngineFixture {
protected:
    /// One second of mono audio at 1000 Hz.
    static std::shared_ptr<AudioClip> OneSecondClip() {
        // 1000 frames at 1000 Hz make one second, so positions in seconds are also fractions of
        // the clip.
        return std::make_shared<AudioClip>(1000, 1, std::vector<float>(1000, 0.5f));
    }
    AudioSource& MakeSource() {
        auto& source = SceneObject::Create("Source").AddComponent<AudioSource>();
        // Turned off before the clip is set, so that playback starts when a test calls Play.
        source.SetPlayOnAwake(false);
        source.SetClip(OneSecondClip());
        return source;
    }
};

TEST_F(AudioSourceTest, PositionFollowsTheFrameClockUntilANaturalEnd) {
    AudioSource& source = MakeSource();
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(source.Time(), 0.0f);
    StepFrames(1, kQuarter);
    EXPECT_FLOAT_EQ(source.Time(), 0.25f);
    StepFrames(3, kQuarter);
    // One step and then three more reach 4 × 0.25 = 1 s, the clip's length, which ends playback
    // without a call to Stop.
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_FLOAT_EQ(source.Time(), 1.0f);
    StepFrames(2, kQuarter);
    EXPECT_FLOAT_EQ(source.Time(), 1.0f) << "the position stays at the end until the next Play";
    source.Play();
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(source.Time(), 0.0f);
    StepFrames(1, kQuarter);
    // Stop goes back to zero, unlike a natural end, which leaves the position at the clip's
    // length.
    source.Stop();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(source.Time(), 0.0f);
}

TEST_F(AudioSourceTest, LoopPitchSeekAndClipChange) {
    struct Case {
        const char* name;
        bool loop;
        float pitch;
        float seek;  // before Play; negative: none
        int quarters;
        bool playing;
        float time;
    };
    // The time is steps × 0.25 × pitch, plus any seek. Five steps give 1.25, which loops to 0.25;
    // two steps at pitch 2 give 1.0 and end the clip. A seek to 0.5 plus one step gives 0.75,
    // while a seek to 7 is held to the clip's length, so the first step finds the source finished.
    const Case cases[] = {
        {"loop wraps", true, 1.0f, -1.0f, 5, true, 0.25f},
        {"pitch 2 runs twice as fast", false, 2.0f, -1.0f, 1, true, 0.5f},
        {"pitch 2 ends early", false, 2.0f, -1.0f, 2, false, 1.0f},
        {"pitch 0 freezes and still plays", false, 0.0f, -1.0f, 8, true, 0.0f},
        {"seek before play starts there", false, 1.0f, 0.5f, 1, true, 0.75f},
        {"seek past the end is clamped", false, 1.0f, 7.0f, 1, false, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSource& source = MakeSource();
        source.SetLoop(c.loop);
        source.SetPitch(c.pitch);
        // Play must keep a position set beforehand, though after a natural end it starts again
        // from zero.
        if (c.seek >= 0.0f) source.SetTime(c.seek);
        source.Play();
        StepFrames(c.quarters, kQuarter);
        EXPECT_EQ(source.IsPlaying(), c.playing);
        EXPECT_FLOAT_EQ(source.Time(), c.time);
        // The new clip has the same length as the old one, so the reset comes from the change
        // itself and not from the position being out of range.
        source.SetClip(OneSecondClip());
        EXPECT_FALSE(source.IsPlaying()) << "a clip change stops the source";
        EXPECT_EQ(source.Time(), 0.0f);
    }
}

TEST_F(AudioSourceTest, ListenerPauseFreezesWithoutStopping) {
    AudioSource& running = MakeSource();
    running.Play();
    StepFrames(1, kQuarter);
    // The pause is static, so it acts on sources already playing and on those started later.
    AudioListener::SetPause(true);
    AudioSource& late = MakeSource();
    late.Play();
    // Eight steps are two seconds, twice the clip's length, so either source would have ended if
    // its clock were still running.
    StepFrames(8, kQuarter);
    EXPECT_TRUE(running.IsPlaying());
    EXPECT_FLOAT_EQ(running.Time(), 0.25f);
    EXPECT_TRUE(late.IsPlaying()) << "a source started while paused starts paused";
    EXPECT_EQ(late.Time(), 0.0f);
    AudioListener::SetPause(false);
    StepFrames(1, kQuarter);
    EXPECT_FLOAT_EQ(running.Time(), 0.5f);
    // The late source counts from the end of the pause; the two seconds spent paused are not made
    // up.
    EXPECT_FLOAT_EQ(late.Time(), 0.25f);
}

TEST_F(AudioSourceTest, DestroyedClipDisableAndPlayOnAwake) {
    AudioSource& source = MakeSource();
    source.Play();
    source.Clip()->Destroy();
    EXPECT_EQ(source.Clip(), nullptr);
    EXPECT_FALSE(source.IsPlaying());
    source.Play();
    EXPECT_FALSE(source.IsPlaying()) << "nothing plays without a live clip";

    AudioSource& other = MakeSource();
    other.Play();
    other.Owner().SetActive(false);
    EXPECT_FALSE(other.IsPlaying()) << "a disabled source stops";
    // Set while the owner is inactive. The source was created long before, so this shows that the
    // flag takes effect on being enabled again and not just at creation.
    other.SetPlayOnAwake(true);
    other.Owner().SetActive(true);
    EXPECT_TRUE(other.IsPlaying()) << "play-on-awake plays when enabled";
}

TEST_F(AudioSourceTest, Mp3DecodesOnAWorkerAndComesBackToTheMainThread) {
    Task<AudioClip::DecodeResult> good = AudioClip::DecodeMp3Async(Testing::MakeSilentMp3Frames(20));
    Task<AudioClip::DecodeResult> bad = AudioClip::DecodeMp3Async(std::vector<std::uint8_t>(300, 'x'));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stepping frames gives finished work a chance to come back to this thread, and the sleep
    // leaves time for the worker. The deadline turns a decode that does not finish into a failed
    // test in place of a hang.
    while ((good.Status() == TaskStatus::Pending || bad.Status() == TaskStatus::Pending) && std::chrono::steady_clock::now() < deadline) {
        StepFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Both must be done before GetResultBlocking, which could otherwise wait on this thread while
    // no frames are being stepped.
    ASSERT_NE(good.Status(), TaskStatus::Pending);
    ASSERT_NE(bad.Status(), TaskStatus::Pending);
    AudioClip::DecodeResult decoded = good.GetResultBlocking();
    ASSERT_NE(decoded.clip, nullptr) << decoded.error;
    EXPECT_EQ(decoded.clip->Frequency(), 44100);
    AudioClip::DecodeResult refused = bad.GetResultBlocking();
    // Bad data comes back as an ordinary result with a null clip and an error text, not as an
    // exception.
    EXPECT_EQ(refused.clip, nullptr);
    EXPECT_FALSE(refused.error.empty());
}

}  // namespace
}  // namespace Engine
