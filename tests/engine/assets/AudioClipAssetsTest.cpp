/*
 * Checks how audio-clip loads behave while their decode runs on a worker: completion, sharing,
 * release, failure and waiting. Two silent clips are published and read straight from the content
 * folder, so the decode is the only part of a load left pending after the call. The long clip
 * keeps a load observably unfinished, while the short one serves as a quick companion. Reference
 * and build counts show whether decodes were shared or dropped.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "AssetsTestFixture.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/FrameLoop.h"
#include "tests/support/SilentMp3.h"

namespace Engine {
namespace {

using namespace std::chrono_literals;

/// Audio-clip assets decode on a worker; the load completes at a later step on the main thread.
class AudioClipAssetsTest : public Testing::AssetsTestFixture {
protected:
    static constexpr const char* kTone = "sound/tone";
    static constexpr const char* kOther = "sound/other";

    void SetUp() override {
        AssetsTestFixture::SetUp();
        Tools::ContentBuilder builder;
        // About 78 s: its decode takes far longer than the few rounds a local load gets inside its call.
        builder.Add("sound.bundle", {.key = kTone, .type = AssetType::AudioClip, .data = Testing::MakeSilentMp3Frames(3000)});
        builder.Add("sound.bundle", {.key = kOther, .type = AssetType::AudioClip, .data = Testing::MakeSilentMp3Frames(10)});
        Publish(builder);
        ConfigureFolder();  // a local root: everything but the decode finishes inside the call
    }
    // The decode limits are set on AudioClip itself, not on the fixture, so they are put back
    // here; a lowered limit would otherwise carry over into later tests in the same process.
    void TearDown() override {
        AudioClip::SetDecodeLimits({});
        AssetsTestFixture::TearDown();
    }
};

TEST_F(AudioClipAssetsTest, ALoadCompletesOnALaterStepAndSharesOneDecode) {
    auto first = Assets::LoadAssetAsync<AudioClip>(kTone);
    // Requested before any frame is stepped, so the first load is still decoding and the second
    // has to join it.
    auto second = Assets::LoadAssetAsync<AudioClip>(kTone);
    EXPECT_FALSE(first.IsDone()) << "the clip decodes on a worker, not inside the call";
    EXPECT_FALSE(second.IsDone());
    ASSERT_TRUE(StepUntil([&] { return first.IsDone() && second.IsDone(); }));
    ASSERT_TRUE(first.Succeeded()) << first.Error();
    ASSERT_TRUE(second.Succeeded()) << second.Error();
    EXPECT_EQ(first.Result(), second.Result());
    EXPECT_EQ(first.Result()->Channels(), 2);
    EXPECT_EQ(Assets::BuildCount(kTone), 1) << "one decode for both loads";
    // Both handles hold the clip although it was built once. The load below adds a third
    // reference, so three releases are needed to reach 0.
    EXPECT_EQ(Assets::ReferenceCount(kTone), 2);

    auto loaded = Assets::LoadAssetAsync<AudioClip>(kTone);
    EXPECT_TRUE(loaded.IsDone()) << "a loaded clip is not decoded again";
    // This clip has not been loaded yet, so the wait covers a real decode, and no frame is stepped
    // by the test itself.
    auto blocking = Assets::LoadAssetAsync<AudioClip>(kOther);
    EXPECT_TRUE(blocking.WaitForCompletion(10s)) << "a blocking wait sees the worker's result";
    EXPECT_TRUE(blocking.Succeeded()) << blocking.Error();
    for (auto* op : {&first, &second, &loaded}) Assets::Release(*op);
    Assets::Release(blocking);
    EXPECT_EQ(Assets::ReferenceCount(kTone), 0);
}

TEST_F(AudioClipAssetsTest, AReleasedLoadLetsItsDecodeGo) {
    auto dropped = Assets::LoadAssetAsync<AudioClip>(kTone);
    ASSERT_FALSE(dropped.IsDone());
    Assets::Release(dropped);
    auto other = Assets::LoadAssetAsync<AudioClip>(kOther);
    ASSERT_TRUE(StepUntil([&] { return other.IsDone(); }));
    // Extra frames after the other load has finished give the abandoned decode further chances to
    // be delivered, which would show up in the counts below.
    for (int i = 0; i < 10; ++i) FrameLoop::Step(1.0f / 60);
    EXPECT_EQ(Assets::ReferenceCount(kTone), 0);
    EXPECT_EQ(Assets::BuildCount(kTone), 0) << "nobody took the decoded clip";
    auto again = Assets::LoadAssetAsync<AudioClip>(kTone);
    ASSERT_TRUE(StepUntil([&] { return again.IsDone(); }));
    EXPECT_TRUE(again.Succeeded()) << again.Error();
    EXPECT_EQ(Assets::ReferenceCount(kTone), 1);
    Assets::Release(again);
    Assets::Release(other);
}

TEST_F(AudioClipAssetsTest, AClipPastTheDecodeLimitsFailsItsLoad) {
    // At roughly 78 s for 3000 frames, the 10-frame clip lasts about 0.26 s and fits under 0.5 s,
    // while the long one does not.
    const AudioClip::DecodeLimits limits{0.5, AudioClip::DecodeLimits::kDefaultMaxSampleBytes};
    AudioClip::SetDecodeLimits(limits);
    auto tooLong = Assets::LoadAssetAsync<AudioClip>(kTone);
    auto shortEnough = Assets::LoadAssetAsync<AudioClip>(kOther);
    ASSERT_TRUE(StepUntil([&] { return tooLong.IsDone() && shortEnough.IsDone(); }));
    EXPECT_EQ(tooLong.Error(), std::string("Asset ") + kTone + ": " +
                                   fmt::format(AudioClip::kTooLongError, limits.maxSeconds, limits.maxSampleBytes));
    // The failed load holds no reference, even though its handle was never released.
    EXPECT_EQ(Assets::ReferenceCount(kTone), 0);
    EXPECT_TRUE(shortEnough.Succeeded()) << shortEnough.Error();
    Assets::Release(shortEnough);
}

// With awaiting on, the same long clip that stays pending in the first test is finished when the
// call returns.
TEST_F(AudioClipAssetsTest, TestsCanAwaitTheDecodeInsideTheStep) {
    Assets::TestControls().SetAwaitDecodes(true);
    auto load = Assets::LoadAssetAsync<AudioClip>(kTone);
    EXPECT_TRUE(load.IsDone()) << "the step waited for the worker";
    EXPECT_TRUE(load.Succeeded()) << load.Error();
    Assets::Release(load);
}

}  // namespace
}  // namespace Engine
