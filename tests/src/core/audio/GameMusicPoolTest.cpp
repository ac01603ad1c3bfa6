/*
 * Drives the music pool with stepped frames and reads back volume, clip, position and activity of
 * its units. TryPlay returns before the clip is loaded, so most checks first step until the unit
 * has started and then count quarter-second frames from there. Where a test has to act between
 * request and completion, it holds the load back through the asset test controls. The two host
 * page tests instead send messages to the SDK object and look at the global listener pause and the
 * log.
 */
#include "src/core/audio/GameMusicPool.h"

#include <gtest/gtest.h>

#include "engine/audio/AudioListener.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/SceneObject.h"
#include "src/fjwsdk/FJWSDK.h"
#include "GameAudioFixture.h"

namespace GameCode::Core {
namespace {

// Long enough to cross a fade in a few frames, and exact in binary, so that four steps add up to 1
// s without rounding error.
constexpr float kQuarter = 0.25f;

class GameMusicPoolTest : public Testing::GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        // The manager owns the pool; the fixture just borrows the pointer, which is valid once
        // WarmReady has returned.
        pool_ = WarmReady().Manager()->PoolMusic();
    }
    GameMusicPool& Pool() { return *pool_; }
    /// Steps quarter-second frames until the unit's clip has started.
    static void StepUntilStarted(const GameMusicUnit& unit) {
        // Gives up after 20 frames, 5 s at this step. A failed assertion here returns from this
        // helper only, and the calling test goes on.
        ASSERT_TRUE(StepUntil([&] { return unit._isStarted; }, 20, kQuarter));
    }

private:
    GameMusicPool* pool_ = nullptr;
};

// Overlaps a 1 s fade-in with a 2 s fade-out. Two frames after B has started, B has gained 0.5 / 1
// = 0.5 and A has lost 0.5 / 2 = 0.25.
TEST_F(GameMusicPoolTest, ANewTrackFadesTheOldOneOutWhileItFadesIn) {
    ASSERT_TRUE(Pool().TryPlay(kMusicA));
    GameMusicUnit& a = *Working(Pool()).back();
    EXPECT_EQ(a.Name(), "Music [4]");
    StepUntilStarted(a);
    StepFrames(4, kQuarter);
    EXPECT_FLOAT_EQ(a.volumeBasic, 1.0f) << "a 1 s fade-in has ended";

    ASSERT_TRUE(Pool().TryPlay(kMusicB));
    GameMusicUnit& b = *Working(Pool()).back();
    StepUntilStarted(b);
    // A's level is sampled rather than taken to be 1, so the check does not depend on how far A
    // had faded while B was loading.
    const float aWhenBStarted = a.volumeBasic;
    StepFrames(2, kQuarter);
    EXPECT_NEAR(b.volumeBasic, 0.5f, 1e-5f);
    EXPECT_NEAR(a.volumeBasic, aWhenBStarted - 0.25f, 1e-5f) << "2 s from full level to silence";
    // A counts as no longer living while it is still audible, and it keeps its place among the
    // working units until the fade is over.
    EXPECT_FALSE(a.IsLiving());
    StepFrames(2, kQuarter);
    EXPECT_FLOAT_EQ(b.volumeBasic, 1.0f);
    ASSERT_TRUE(StepUntil([&] { return Pool().workingUnits.size() == 1; }, 20, kQuarter));
    EXPECT_EQ(Working(Pool()).front(), &b);
    EXPECT_FALSE(a.Owner().ActiveSelf()) << "the faded unit went back to sleep";
    EXPECT_EQ(a.AudioSource()->Clip(), nullptr);
}

// Fills the pool with one kShort and three kMusicA requests, so that a fifth request has no free
// unit left and must take over the oldest one.
TEST_F(GameMusicPoolTest, AStealRestartsTheOldestUnitAndReleasesItsUnfinishedLoad) {
    // With a single track allowed, each request would fade out the one before it; several tracks
    // keep the units busy side by side.
    Pool().disallowMultiTracks = false;
    // Holding completions keeps the load of kShort unfinished, which is the state in which its
    // unit gets taken over.
    Engine::Assets::TestControls().SetHoldCompletions(true);
    ASSERT_TRUE(Pool().TryPlay(kShort));
    GameMusicUnit* first = Working(Pool()).front();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Pool().TryPlay(kMusicA));
    ASSERT_TRUE(Pool().TryPlay(kMusicB)) << "the fifth request takes the unit of the first";
    // The reused unit moves from the front to the back of the working list, since its place there
    // reflects the age of the request.
    EXPECT_EQ(Working(Pool()).back(), first);
    StepFrames(1);
    EXPECT_EQ(Engine::Assets::ReferenceCount(kShort), 0) << "the overtaken load is released";
    Engine::Assets::TestControls().SetHoldCompletions(false);
    // The held completions arrive now. The unit must end up with kMusicB's clip and address,
    // whatever was requested for it earlier.
    Engine::Assets::TestControls().ReleaseHeld();
    StepUntilStarted(*first);
    EXPECT_EQ(first->AudioSource()->Clip(), Clip(kMusicB));
    EXPECT_EQ(first->_musicAddress, std::optional<std::string>(kMusicB));
}

// The last argument of TryPlay asks for an end report. The callback reads the pool's state at the
// moment it runs, so recycledFirst is true only if the unit had already left the working list and
// gone to sleep.
TEST_F(GameMusicPoolTest, ANotifyingTrackEndsOnceAfterItsUnitIsRecycled) {
    Engine::LogCapture capture;
    int ends = 0;
    bool recycledFirst = false;
    ASSERT_TRUE(Pool().TryPlay(kShort, false, false, 0.0f, 1.0f, true));
    GameMusicUnit& unit = *Working(Pool()).back();
    Pool().onCurrentMusicEnd.push_back(GameAudioCallback::Static(
        [&] {
            ++ends;
            recycledFirst = Pool().workingUnits.empty() && !unit.Owner().ActiveSelf();
        },
        "OnEnd"));
    // Inserted at the front so that it runs before the counting subscriber; its exception has to
    // be logged without cutting the list short.
    Pool().onCurrentMusicEnd.insert(Pool().onCurrentMusicEnd.begin(),
                                    GameAudioCallback::Static([] { throw std::runtime_error("faulty"); }, "Faulty"));
    StepUntilStarted(unit);
    // Eight frames are 2 s, enough for the clip to end and for a second, wrong report to show up
    // in the count.
    StepFrames(8, kQuarter);
    EXPECT_EQ(ends, 1) << "a faulty subscriber before it does not stop it";
    EXPECT_TRUE(recycledFirst);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, GameMusicUnit::kMusicFinishedLog));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Exception, "faulty"));

    // The three requests below must run side by side; otherwise a later one would fade out an
    // earlier one and hide what that one reports.
    Pool().disallowMultiTracks = false;
    ASSERT_TRUE(Pool().TryPlay(kShort, true, false, 0.0f, 1.0f, true));
    ASSERT_TRUE(Pool().TryPlay(kMusicA, false, false, 0.0f, 1.0f, true));
    Engine::Assets::TestControls().FailKey(kMusicB);
    ASSERT_TRUE(Pool().TryPlay(kMusicB, false, false, 0.0f, 1.0f, true));
    // In these 3 s kShort loops and kMusicB fails to load, so kMusicA alone raises the count from
    // 1 to 2.
    StepFrames(12, kQuarter);
    EXPECT_EQ(ends, 2) << "neither a looping track nor a failed load reports an end; the 1 s track does";
}

// A start of -1 asks for a random position, while -0.0005 is treated as 0. The second half changes
// the volume multiplier during a load and expects the source to start with it.
TEST_F(GameMusicPoolTest, StartLocationsAndTheVolumeAtLoadTime) {
    struct Case {
        const char* name;
        float start;
        float low;
        float high;
    };
    // The random start is the seeded draw over the clip's length, well away from 0.
    constexpr std::uint32_t kSeed = 7;
    Engine::Random::InitState(kSeed);
    const float randomStart = Engine::Random::Range(0.0f, Clip(kMusicA)->Length());
    // A unit that wrongly began at 0 could be at most 0.25 s in when it is read, so a draw above
    // 0.3 s keeps the two outcomes apart.
    ASSERT_GT(randomStart, 0.3f);
    const Case cases[] = {
        {"random start", -1.0f, randomStart, randomStart},
        {"just below zero starts at 0", -0.0005f, 0.0f, 0.0f},
        {"from half a second", 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same seed is set right before the request, so the pool's draw repeats the one above.
        // This works as long as nothing else draws a random number in between.
        Engine::Random::InitState(kSeed);
        ASSERT_TRUE(Pool().TryPlay(kMusicA, true, false, c.start));
        GameMusicUnit& unit = *Working(Pool()).back();
        // Lets one frame pass with the load still pending, so the clip starts in a later step and
        // the start position has to survive the wait.
        Engine::Assets::TestControls().SetHoldCompletions(true);
        StepFrames(1);
        Engine::Assets::TestControls().SetHoldCompletions(false);
        Engine::Assets::TestControls().ReleaseHeld();
        StepUntilStarted(unit);
        const float at = unit.AudioSource()->Time();
        EXPECT_GE(at, c.low);
        // The clip may already have played for the frame in which it was seen to start, hence one
        // quarter second of slack above the expected position.
        EXPECT_LE(at, c.high + kQuarter);
    }

    Engine::Assets::TestControls().SetHoldCompletions(true);
    ASSERT_TRUE(Pool().TryPlay(kMusicB, true, false));
    GameMusicUnit& loading = *Working(Pool()).back();
    // The source has no clip yet at this point. The multiplier must be applied again when the clip
    // starts: 1 * 0.35 = 0.35.
    Pool().SetVolumeMultiplier(0.35f);
    Engine::Assets::TestControls().SetHoldCompletions(false);
    Engine::Assets::TestControls().ReleaseHeld();
    StepUntilStarted(loading);
    EXPECT_FLOAT_EQ(loading.AudioSource()->Volume(), 0.35f) << "a duck during the load is kept";
}

// The expected levels are the same for each time scale, so a fade that used scaled time would not
// move at all in the paused case.
TEST_F(GameMusicPoolTest, FadesRunOnUnscaledTimeWhenTheGameIsPaused) {
    struct Case {
        const char* name;
        float timeScale;
    };
    const Case cases[] = {{"paused game", 0.0f}, {"slowed game", 0.25f}, {"normal game", 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::Time::SetTimeScale(c.timeScale);
        ASSERT_TRUE(Pool().TryPlay(kMusicA));
        GameMusicUnit& a = *Working(Pool()).back();
        StepUntilStarted(a);
        StepFrames(2, kQuarter);
        EXPECT_NEAR(a.volumeBasic, 0.5f, 1e-5f) << "half of the 1 s fade-in";
        StepFrames(2, kQuarter);
        ASSERT_TRUE(Pool().TryPlay(kMusicB));
        StepFrames(4, kQuarter);
        // The fade-out is counted from the request for B: four frames are 1 s of 2 s, which leaves
        // 1 - 0.5.
        EXPECT_NEAR(a.volumeBasic, 0.5f, 1e-5f) << "half of the 2 s fade-out";
        // Together with the four frames before, 3 s have passed, more than the 2 s fade needs.
        StepFrames(8, kQuarter);
        EXPECT_FALSE(a.Owner().ActiveSelf()) << "faded out and asleep";
        // Silences B and gives it 3 s to fade, so the next case does not begin with a working unit
        // left from this one.
        Pool().StopPlayingMusics();
        StepFrames(12, kQuarter);
    }
    Engine::Time::SetTimeScale(1.0f);
}

// A hide adds one to the counter and a show takes one away. After two hides, a single show leaves
// the counter at 1 and audio stays paused until the second show.
TEST_F(GameMusicPoolTest, HostPagesPauseAllAudioWhileTheCounterIsAboveZero) {
    Engine::LogCapture capture;
    Engine::SceneObject* sdk = Engine::SceneObject::Find("[FJW SDK Manager]");
    ASSERT_NE(sdk, nullptr);
    struct Step {
        const char* method;
        bool paused;
        int counter;
    };
    const Step steps[] = {
        {"OnPageHide", true, 1}, {"OnPageShow", false, 0}, {"OnPageHide", true, 1},
        {"OnPageHide", true, 2}, {"OnPageShow", true, 1},  {"OnPageShow", false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.method);
        // Clearing per step makes the count of two below refer to this message alone.
        capture.Clear();
        ASSERT_TRUE(sdk->SendMessage(step.method, "{}"));
        StepFrames(1);
        EXPECT_EQ(Engine::AudioListener::Pause(), step.paused);
        // The text says page show for hides as well; the pause flag and the counter tell the two
        // apart.
        const std::string line =
            std::string("<color=green>[FJW_SDK]</color> Received page show callback from native OnSDKCallback pause:") +
            (step.paused ? "True" : "False") + " nativePageCounter:" + std::to_string(step.counter);
        const auto infos = capture.Texts(Engine::LogLevel::Info);
        EXPECT_EQ(std::count(infos.begin(), infos.end(), line), 2) << "music and voice pools both answer";
    }
}

// Sends 2,500 hide and show pairs without stepping a frame, then one more hide, which leaves the
// counter at 1 and audio paused.
TEST_F(GameMusicPoolTest, AFloodOfPageCallbacksKeepsThePauseRightAndTheLogSmall) {
    Engine::LogCapture capture;
    Engine::SceneObject* sdk = Engine::SceneObject::Find("[FJW SDK Manager]");
    ASSERT_NE(sdk, nullptr);
    constexpr int kPairs = 2'500;
    for (int i = 0; i < kPairs; ++i) {
        ASSERT_TRUE(sdk->SendMessage("OnPageHide", "{}"));
        ASSERT_TRUE(sdk->SendMessage("OnPageShow", "{}"));
    }
    ASSERT_TRUE(sdk->SendMessage("OnPageHide", "{}"));
    StepFrames(1);
    EXPECT_TRUE(Engine::AudioListener::Pause());
    const auto pageLines = [&] {
        const auto infos = capture.Texts(Engine::LogLevel::Info);
        return std::count_if(infos.begin(), infos.end(), [](const std::string& line) {
            return line.find("Received page show callback from native OnSDKCallback") != std::string::npos;
        });
    };
    // The host's own lines and the pools' lines each have their own allowance, so the bound is
    // twice the limit for one second.
    EXPECT_LE(pageLines(), 2 * FJWSDK::kHostLinesPerSecond) << "the host's own lines and the pools' lines";
    StepFrames(70);  // more than a second later the next line names what was held back
    ASSERT_TRUE(sdk->SendMessage("OnPageShow", "{}"));
    StepFrames(1);
    EXPECT_FALSE(Engine::AudioListener::Pause());
    // Each callback makes two pool lines, so 2 * (2 * 2500 + 1) = 10002 lines were due. Those
    // printed within the limit are subtracted, and the rest is the number named here.
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info,
                                 "<color=green>[FJW_SDK]</color> Received page show callback from native OnSDKCallback "
                                 "pause:False nativePageCounter:0 (" +
                                     std::to_string(2 * (2 * kPairs + 1) - FJWSDK::kHostLinesPerSecond) +
                                     " similar lines suppressed)"));
}

// Follows one unit through pause, resume and a second pause that is cleared at once. Pausing with
// nothing playing is refused with false.
TEST_F(GameMusicPoolTest, PauseAndResumeTheLastTrack) {
    EXPECT_FALSE(Pool().TryPauseLastMusic());
    ASSERT_TRUE(Pool().TryPlay(kMusicA, true, false));
    GameMusicUnit& unit = *Working(Pool()).back();
    StepUntilStarted(unit);
    StepFrames(2, kQuarter);
    ASSERT_TRUE(Pool().TryPauseLastMusic());
    // Pausing stores the playback position in the unit's start location, which is where the
    // resumed clip must begin.
    const float pausedAt = unit._musicStartLocation;
    EXPECT_GT(pausedAt, 0.0f);
    // 2.5 s leave the pausing fade time to finish; the unit becomes inactive yet stays in the
    // paused list.
    StepFrames(10, kQuarter);
    EXPECT_FALSE(unit.Owner().ActiveSelf()) << "faded to the pause, then hidden";
    EXPECT_EQ(Pool().pausedUnits.size(), 1u);
    ASSERT_TRUE(Pool().TryResumeLastPausedMusic(false));
    StepUntilStarted(unit);
    EXPECT_GE(unit.AudioSource()->Time(), pausedAt);
    // No frame is stepped between this pause and the clearing, so the unit is still fading.
    // ClearPausedMusics has to put it to sleep itself instead of leaving that to the fade.
    ASSERT_TRUE(Pool().TryPauseLastMusic());
    Pool().ClearPausedMusics();
    EXPECT_TRUE(Pool().pausedUnits.empty());
    EXPECT_FALSE(unit.Owner().ActiveSelf());
}

}  // namespace
}  // namespace GameCode::Core
