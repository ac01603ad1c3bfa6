/*
 * Plays a sine tone through an OpenAL loopback device and measures the rendered samples, so real
 * output is checked without a sound card. The rhythm is to change the source or the listener, step
 * one frame, render, then fit the tone to see how loud it is and how much else is there. A second
 * test asks for a device that does not exist and checks that sources still keep time in silence.
 */
#include "engine/audio/OpenALAudioBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

constexpr int kRate = 48000;
constexpr double kToneHz = 480.0;  // a whole number of periods in every 100 frames

std::shared_ptr<AudioClip> Tone(float seconds, float amplitude) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * kRate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz * i / kRate));
    }
    return std::make_shared<AudioClip>(kRate, 1, std::move(samples));
}

/// Amplitude of the tone in one channel, and what is left once the tone is taken out, as RMS.
struct ToneFit {
    double amplitude = 0.0;
    double residualRms = 0.0;
};

// Takes interleaved stereo and measures one channel, 0 or 1. Multiplying by a sine and a cosine of
// the tone's frequency and summing gives its two components, and their combined length is the
// amplitude whatever the phase. The input must hold a whole number of periods, or the sums no
// longer separate cleanly, and it must not be empty because the sums are divided by the frame
// count.
ToneFit FitTone(const std::vector<float>& stereo, int channel) {
    const std::size_t frames = stereo.size() / 2;
    double s = 0.0, c = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * i / kRate;
        s += stereo[i * 2 + channel] * std::sin(phase);
        c += stereo[i * 2 + channel] * std::cos(phase);
    }
    // Over whole periods the squared sine sums to half the frame count, hence the factor 2 /
    // frames.
    s *= 2.0 / frames;
    c *= 2.0 / frames;
    double residual = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * kToneHz * i / kRate;
        // What is left over after the fitted tone is taken away, not the left channel.
        const double left = stereo[i * 2 + channel] - (s * std::sin(phase) + c * std::cos(phase));
        residual += left * left;
    }
    return {std::hypot(s, c), std::sqrt(residual / frames)};
}

class OpenALAudioBackendTest : public Testing::EngineFixture {};

TEST_F(OpenALAudioBackendTest, AToneComesOutOfTheLoopbackDeviceAndThePauseSilencesIt) {
    auto owned = OpenALAudioBackend::OpenLoopback(kRate);
    if (!owned) GTEST_SKIP() << "this OpenAL has no loopback device";
    // The reference is taken before ownership moves to AudioSystem, because owned is empty after
    // the move and the test still has to render and count buffers.
    OpenALAudioBackend& openal = *owned;
    AudioSystem::UseBackend(std::move(owned));

    auto& source = SceneObject::Create("Tone").AddComponent<AudioSource>();
    source.SetPlayOnAwake(false);
    source.SetClip(Tone(2.0f, 0.5f));
    source.Play();
    StepFrames(1);
    // OpenAL ramps a voice's start and every gain change over its first samples.
    auto settledRender = [&openal] {
        // The first 480 frames, 10 ms, are thrown away to let the ramp pass. The 4800 frames
        // returned are 48 whole periods of 100 frames, as FitTone needs. The discarded part is 4.8
        // periods, so the tone starts at an arbitrary phase, which the fit allows for.
        openal.Render(kRate / 100);
        return openal.Render(kRate / 10);
    };
    const std::vector<float> heard = settledRender();
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const ToneFit fit = FitTone(heard, channel);
        EXPECT_GT(fit.amplitude, 0.2) << "a centred 0.5 tone reaches both sides";
        EXPECT_LT(fit.residualRms, 0.05 * fit.amplitude) << "and nothing but the tone";
    }

    source.SetVolume(0.5f);
    StepFrames(1);
    // Comes from the samples rendered before the volume change, so the check compares relative
    // loudness and does not depend on how OpenAL spreads a mono source over two channels.
    const double full = FitTone(heard, 0).amplitude;
    EXPECT_NEAR(FitTone(settledRender(), 0).amplitude, full * 0.5, full * 0.05);

    AudioListener::SetPause(true);
    StepFrames(1);
    const std::vector<float> paused = settledRender();
    EXPECT_LT(FitTone(paused, 0).amplitude, 1e-3);
    EXPECT_TRUE(source.IsPlaying());

    // Stopped while still paused, so once the pause is lifted any silence must come from Stop.
    source.Stop();
    AudioListener::SetPause(false);
    StepFrames(1);
    EXPECT_LT(FitTone(settledRender(), 0).amplitude, 1e-3) << "a stopped source is silent";
    source.Clip()->Destroy();
    // The backend's buffer is counted after a further frame, not straight after Destroy.
    StepFrames(1);
    EXPECT_EQ(openal.BufferCount(), 0u) << "a destroyed clip's buffer goes";
}

TEST_F(OpenALAudioBackendTest, AMachineWithoutTheSoundDevicePlaysSilently) {
    const bool audible = AudioSystem::UseOpenAL(std::string("velto-no-such-sound-device"));
    EXPECT_FALSE(audible);
    EXPECT_FALSE(AudioSystem::Backend().IsAudible());
    auto& source = SceneObject::Create("Tone").AddComponent<AudioSource>();
    source.SetPlayOnAwake(false);
    source.SetClip(Tone(0.5f, 0.5f));
    source.Play();
    // Three steps are 0.75 s, more than the 0.5 s clip, so the source ends and its time stays at
    // the clip's length.
    StepFrames(3, 0.25f);
    EXPECT_FALSE(source.IsPlaying()) << "the clip still runs its course on the frame clock";
    EXPECT_FLOAT_EQ(source.Time(), 0.5f);
}

}  // namespace
}  // namespace Engine
