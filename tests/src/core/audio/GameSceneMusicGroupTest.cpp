/*
 * Runs playlists on scene objects and watches which scene music they hand to the audio manager. A
 * group waits for its play delay, then tries to reach the audio singleton and retries until its
 * count is used up. With the singleton there, a single entry loops, while a longer list plays each
 * track once and moves on through the music pool's end callback. The tests shift the moment at
 * which the singleton appears, the time scale, the random seed and the validity of entries.
 */
#include "src/core/audio/GameSceneMusicGroup.h"

#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "GameAudioFixture.h"

namespace GameCode::Core {
namespace {

// Retries are 0.2 s apart, so a step of 0.05 s puts four frames between two attempts.
constexpr float kTick = 0.05f;

class GameSceneMusicGroupTest : public Testing::GameAudioFixture {
protected:
    GameSceneMusicGroup& MakeGroup(std::vector<std::string> keys, std::vector<float> volumes, bool random = false,
                                   float delay = 1.0f) {
        Engine::SceneObject& object = Engine::SceneObject::Create("Playlist");
        // The component is added while the object is inactive, so that enabling it, which starts
        // the playlist, happens after its fields are set. Activating earlier would start it with
        // an empty list.
        object.SetActive(false);
        auto& group = object.AddComponent<GameSceneMusicGroup>();
        for (const std::string& key : keys) group.musicReferences.emplace_back(key);
        group.musicVolumes = std::move(volumes);
        group.randomPlay = random;
        group.playDelay = delay;
        object.SetActive(true);
        return group;
    }
    static std::optional<std::string> SceneMusic(GameAudioManagerSingleton& audio) {
        return audio.Manager()->currentSceneMusic;
    }
};

TEST_F(GameSceneMusicGroupTest, RetriesUntilTheSingletonExistsThenGivesUpWithOneWarning) {
    Engine::LogCapture capture;
    MakeGroup({kMusicA}, {1.0f});
    const double enabledAt = Engine::Time::ScaledTime();
    auto warned = [&] { return capture.Contains(Engine::LogLevel::Warning, GameSceneMusicGroup::kManagerUnavailableWarning); };
    ASSERT_TRUE(StepUntil(warned, 400, kTick));
    const double gaveUpAfter = Engine::Time::ScaledTime() - enabledAt;
    // The sum is 1 + 29 * 0.2 = 6.8 s; the tolerance of 0.15 s allows for three frames.
    EXPECT_NEAR(gaveUpAfter, 1.0 + 29 * 0.2, 0.15) << "first attempt after 1 s, then 29 more 0.2 s apart";
    // Another 5 s without a further warning show that the group has stopped trying.
    StepFrames(100, kTick);
    EXPECT_EQ(capture.Texts(Engine::LogLevel::Warning).size(), 1u);
}

// The singleton appears after the group was enabled but before its first attempt at 1 s, so
// nothing plays until the second batch of frames reaches that moment.
TEST_F(GameSceneMusicGroupTest, PlaysAtTheFirstAttemptThatFindsTheSingleton) {
    GameSceneMusicGroup& group = MakeGroup({kMusicA}, {0.5f});
    StepFrames(10, kTick);
    GameAudioManagerSingleton& audio = WarmReady();
    EXPECT_EQ(SceneMusic(audio), std::nullopt);
    StepFrames(10, kTick);
    EXPECT_EQ(SceneMusic(audio), std::optional<std::string>(kMusicA));
    EXPECT_TRUE(audio.Manager()->currentSceneMusicLoop) << "one entry loops";
    EXPECT_FLOAT_EQ(audio.Manager()->currentSceneMusicVolume, 0.5f);
    // A single entry is looped by the manager, so the group has no need to hear about its end.
    EXPECT_FALSE(group._callbackRegistered);
}

// A list of two is played without looping, and the end of each track drives the step to the next:
// kShort, kMusicA, then kShort again. The volume moves along with the entry.
TEST_F(GameSceneMusicGroupTest, ALongerPlaylistMovesOnAtEachEndAndWraps) {
    GameAudioManagerSingleton& audio = WarmReady();
    GameSceneMusicGroup& group = MakeGroup({kShort, kMusicA}, {1.0f, 0.5f}, false, 0.0f);
    StepFrames(1, kTick);
    EXPECT_EQ(SceneMusic(audio), std::optional<std::string>(kShort));
    EXPECT_FALSE(audio.Manager()->currentSceneMusicLoop);
    EXPECT_TRUE(group._callbackRegistered);
    // Waits up to 100 frames, 5 s, for the running track to load, play out and report its end.
    ASSERT_TRUE(StepUntil([&] { return SceneMusic(audio) == std::optional<std::string>(kMusicA); }, 100, kTick));
    EXPECT_FLOAT_EQ(audio.Manager()->currentSceneMusicVolume, 0.5f);
    ASSERT_TRUE(StepUntil([&] { return SceneMusic(audio) == std::optional<std::string>(kShort); }, 100, kTick))
        << "wraps to the first";

    // Unregistering on disable matters because the pool's callback list would otherwise keep
    // calling into a group that is switched off.
    group.Owner().SetActive(false);
    EXPECT_FALSE(group._callbackRegistered);
    EXPECT_TRUE(audio.Manager()->PoolMusic()->onCurrentMusicEnd.empty()) << "disabling unregisters";
}

TEST_F(GameSceneMusicGroupTest, ShuffleKeepsEachTrackWithItsVolumeAndShortVolumeListsBecomeOnes) {
    GameAudioManagerSingleton& audio = WarmReady();
    GameSceneMusicGroup& shuffled = MakeGroup({kMusicA, kMusicB, kShort}, {0.1f, 0.2f, 0.3f}, true, 0.0f);
    StepFrames(1, kTick);
    for (std::size_t i = 0; i < shuffled.musicReferences.size(); ++i) {
        const std::string& key = shuffled.musicReferences[i].AssetGUID();
        // The volume is looked up by key and not by position, so the check holds for whatever
        // order the shuffle produced.
        const float expected = key == kMusicA ? 0.1f : key == kMusicB ? 0.2f : 0.3f;
        EXPECT_FLOAT_EQ(shuffled.musicVolumes[i], expected) << key;
    }
    // The first group is switched off and the scene music cleared, so the values read below come
    // from the second group.
    shuffled.Owner().SetActive(false);
    audio.SetSceneMusic(std::nullopt, false);

    GameSceneMusicGroup& plain = MakeGroup({kMusicA, kMusicB}, {0.7f}, false, 0.0f);
    StepFrames(1, kTick);
    // A volume list of the wrong length is replaced as a whole: the given 0.7 is dropped too and
    // both tracks get 1.
    EXPECT_EQ(plain.musicVolumes, (std::vector<float>{1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(audio.Manager()->currentSceneMusicVolume, 1.0f);
}

TEST_F(GameSceneMusicGroupTest, AnInvalidEntryWarnsAtEveryAttempt) {
    WarmReady();
    Engine::LogCapture capture;
    GameSceneMusicGroup& group = MakeGroup({""}, {1.0f}, false, 0.0f);
    // The group is already enabled, but no frame has been stepped since, so the new count still
    // applies to its first attempt.
    group.managerRetryCount = 3;
    StepFrames(40, kTick);
    const auto warnings = capture.Texts(Engine::LogLevel::Warning);
    // The singleton exists here, so it is the entry that fails. The first attempt counts as one of
    // the three, and the closing warning comes once after them.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), GameSceneMusicGroup::kInvalidReferenceWarning), 3);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), GameSceneMusicGroup::kManagerUnavailableWarning), 1);
}

// At half speed the 6.8 s of game time take 13.6 s of unscaled time, inside the 20 s that are
// stepped. With the game paused, the delay does not run down at all.
TEST_F(GameSceneMusicGroupTest, RetriesWaitInGameTime) {
    struct Case {
        const char* name;
        float timeScale;
        std::optional<double> gaveUpAfterSeconds;  ///< unscaled; none: not within 20 s
    };
    const Case cases[] = {
        {"paused game", 0.0f, std::nullopt},
        {"half speed", 0.5f, 2 * (1.0 + 29 * 0.2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        Engine::Time::SetTimeScale(c.timeScale);
        GameSceneMusicGroup& group = MakeGroup({kMusicA}, {1.0f});
        int frames = 0;
        const bool warned = StepUntil([&] {
            ++frames;
            return capture.Contains(Engine::LogLevel::Warning, GameSceneMusicGroup::kManagerUnavailableWarning);
        }, 400, kTick);
        EXPECT_EQ(warned, c.gaveUpAfterSeconds.has_value());
        if (c.gaveUpAfterSeconds) {
            // The counter counts checks of the condition, and the first one comes before a frame
            // has been stepped, hence the minus one.
            EXPECT_NEAR((frames - 1) * kTick, *c.gaveUpAfterSeconds, 0.15);
        }
        // Removed so that this group cannot go on retrying and log its warning during the next
        // case.
        Engine::DestroyImmediate(group.Owner());
    }
    Engine::Time::SetTimeScale(1.0f);
}

// Plays the list in order and at random for eight seeds, comparing the order after the start with
// the order after moving on. A random list is shuffled once, at its start.
TEST_F(GameSceneMusicGroupTest, OnlyARandomPlaylistStartingFromTheTopIsShuffled) {
    GameAudioManagerSingleton& audio = WarmReady();
    const std::vector<std::string> keys = {kShort, kMusicA, kMusicB};
    auto order = [](const GameSceneMusicGroup& group) {
        std::vector<std::string> out;
        for (const auto& reference : group.musicReferences) out.push_back(reference.AssetGUID());
        return out;
    };
    int shuffledStarts = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        for (bool random : {false, true}) {
            SCOPED_TRACE(std::string(random ? "random" : "in order") + ", seed " + std::to_string(seed));
            Engine::Random::InitState(seed);
            GameSceneMusicGroup& group = MakeGroup(keys, {1.0f, 1.0f, 1.0f}, random, 0.0f);
            StepFrames(1, kTick);
            const std::vector<std::string> started = order(group);
            if (!random) {
                EXPECT_EQ(started, keys) << "never shuffled";
            }
            // A shuffle may also return the original order, so a single seed proves little; the
            // test asks for at least one changed order among the fixed seeds.
            if (started != keys) ++shuffledStarts;
            const std::optional<std::string> first = SceneMusic(audio);
            // The first track has to be one that differs from its successor, which holds because
            // the three keys are distinct.
            ASSERT_TRUE(StepUntil([&] { return SceneMusic(audio) != first; }, 100, kTick));
            EXPECT_EQ(SceneMusic(audio), std::optional<std::string>(started[1])) << "the next entry, in order";
            EXPECT_EQ(order(group), started) << "moving on does not shuffle again";
            Engine::DestroyImmediate(group.Owner());
            audio.SetSceneMusic(std::nullopt, false);
        }
    }
    EXPECT_GT(shuffledStarts, 0) << "the random starts change the order for some seeds";
}

// kShort plays and ends, and the entry after it is invalid. The retries must stay on index 1
// instead of restarting the list or skipping ahead to kMusicA.
TEST_F(GameSceneMusicGroupTest, AnInvalidNextEntryIsRetriedAtItsOwnIndex) {
    GameAudioManagerSingleton& audio = WarmReady();
    Engine::LogCapture capture;
    GameSceneMusicGroup& group = MakeGroup({kShort, "", kMusicA}, {1.0f, 1.0f, 1.0f}, false, 0.0f);
    group.managerRetryCount = 3;
    auto warnings = [&](const char* text) {
        const auto all = capture.Texts(Engine::LogLevel::Warning);
        return std::count(all.begin(), all.end(), text);
    };
    ASSERT_TRUE(StepUntil([&] { return warnings(GameSceneMusicGroup::kManagerUnavailableWarning) > 0; }, 200, kTick))
        << "the retries play the entry at the current index, not the first one again";
    // Moving on at the end of kShort is an attempt of its own, before the three retries, so there
    // are four warnings here but three when the very first entry is invalid.
    EXPECT_EQ(warnings(GameSceneMusicGroup::kInvalidReferenceWarning), 1 + 3) << "at the end, then at each retry";
    EXPECT_EQ(group._currentIndex, 1);
    // A failed move leaves the manager's scene music as it was, so the finished track is still the
    // one on record.
    EXPECT_EQ(SceneMusic(audio), std::optional<std::string>(kShort));
}

}  // namespace
}  // namespace GameCode::Core
