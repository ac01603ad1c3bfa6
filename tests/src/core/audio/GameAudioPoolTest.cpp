/*
 * Tests a pool built by hand, without the singleton or its manager. Units move between a sleeping
 * list and a working list, and the working list is kept in rising order of weight, with a new
 * sound placed before those of equal weight. That order decides which unit is stolen when none is
 * asleep, so many checks read the front or back of the list. Other tests cover pitch under time
 * scale, volume and switch changes, units returning after a sound ends, and requests that must
 * fail.
 */
#include "src/core/audio/GameAudioPool.h"

#include <gtest/gtest.h>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "GameAudioFixture.h"
#include "src/core/audio/GameAudioUnit.h"

namespace GameCode::Core {
namespace {

// Smallest template a pool can make units from. The timeScaleWeight of 1 lets pitch follow the
// time scale fully unless a test changes it on the unit.
constexpr const char* kUnitJson = R"({"name":"Unit","components":[
    {"type":"AudioSource","fields":{"playOnAwake":false}},
    {"type":"GameAudioUnit","fields":{"audioSource":"","timeScaleWeight":1}}]})";

class GameAudioPoolTest : public Testing::GameAudioFixture {
protected:
    /// A pool of size units, initialised.
    GameAudioPool& MakePool(int size, bool withTemplate = true) {
        Engine::SceneObject& object = Engine::SceneObject::Create("Pool");
        // Kept inactive until size and template are set, because activation starts the
        // initialisation that reads them.
        object.SetActive(false);
        auto& pool = object.AddComponent<GameAudioPool>();
        pool.poolSize = size;
        if (withTemplate) {
            auto unit = std::make_shared<Engine::ObjectTemplate>();
            std::string error;
            EXPECT_TRUE(Engine::ObjectTemplate::TryParse(kUnitJson, *unit, error)) << error;
            pool.unitTemplate = unit;
        }
        object.SetActive(true);
        // Without a template the pool never becomes initialised, so waiting would only use up the
        // frame limit and fail.
        if (withTemplate) {
            EXPECT_TRUE(StepUntil([&] { return pool._poolInitialized; }));
        }
        return pool;
    }
    // A silent mono clip at 1000 samples per second, so 0.1 s becomes 100 samples.
    static std::shared_ptr<Engine::AudioClip> Seconds(float length) {
        return std::make_shared<Engine::AudioClip>(1000, 1, std::vector<float>(static_cast<std::size_t>(length * 1000)));
    }
    static std::vector<int> Weights(const GameAudioPool& pool) {
        std::vector<int> weights;
        for (const auto& unit : pool.workingUnits) weights.push_back(unit->Weight());
        return weights;
    }
};

TEST_F(GameAudioPoolTest, UnitsAreMadeNamedAndHandedOutLastMadeFirst) {
    GameAudioPool& pool = MakePool(3);
    ASSERT_EQ(pool.sleepingUnits.size(), 3u);
    EXPECT_EQ(pool.sleepingUnits[0]->Name(), "Audio [1]");
    EXPECT_EQ(pool.sleepingUnits[2]->Name(), "Audio [3]");
    for (const auto& unit : pool.sleepingUnits) {
        EXPECT_FALSE(unit->Owner().ActiveSelf());
        EXPECT_EQ(&unit->GetTransform().Parent()->Owner(), &pool.Owner());
    }
    // Units sleep in the order they were made and are taken from the end, so the first sound gets
    // "Audio [3]".
    ASSERT_TRUE(pool.TryPlay(Seconds(5)));
    EXPECT_EQ(pool.workingUnits.front()->Name(), "Audio [3]");
    EXPECT_TRUE(pool.workingUnits.front()->Owner().ActiveSelf());
}

TEST_F(GameAudioPoolTest, StealsTheLightestMostRecentUnitNotHeavierThanTheRequest) {
    {
        SCOPED_TRACE("eight units at weight 0");
        GameAudioPool& pool = MakePool(8);
        std::vector<GameAudioUnit*> started;
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(pool.TryPlay(Seconds(5)));
            // The sound just started is at the front, since equal weights are inserted before the
            // existing ones.
            started.push_back(pool.workingUnits.front().Get());
        }
        // With all eight units busy at weight 0, the front one is reused and goes back to the
        // front. The weight-1 request below steals the same unit, but now it is sorted behind the
        // seven remaining zeros.
        ASSERT_TRUE(pool.TryPlay(Seconds(5), 1.0f, 0));
        EXPECT_EQ(pool.workingUnits.front().Get(), started.back()) << "the newest weight-0 sound is stolen";
        ASSERT_TRUE(pool.TryPlay(Seconds(5), 1.0f, 1));
        EXPECT_EQ(pool.workingUnits.back().Get(), started.back()) << "a weight-1 request steals that one again";
    }
    struct Case {
        const char* name;
        std::uint16_t request;
        bool played;
        std::vector<int> after;
    };
    // Each case starts from 3, 5, 9. The lightest unit is given up, and only if it is no heavier
    // than the request: 2 fails against 3, while 10 replaces the 3 and not the 9, leaving 5, 9,
    // 10.
    const Case cases[] = {
        {"lighter than every busy unit fails", 2, false, {3, 5, 9}},
        {"weight 4 steals the weight-3 unit", 4, true, {4, 5, 9}},
        {"equal weight steals and goes before its equals", 5, true, {5, 5, 9}},
        {"heavier than all steals the lightest", 10, true, {5, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameAudioPool& pool = MakePool(3);
        // Started out of order, so the sorted list checked next comes from the pool and not from
        // the order of the calls.
        for (std::uint16_t weight : {9, 3, 5}) ASSERT_TRUE(pool.TryPlay(Seconds(5), 1.0f, weight));
        ASSERT_EQ(Weights(pool), (std::vector<int>{3, 5, 9}));
        // Taken before the request, because a successful steal may move this unit elsewhere in the
        // list. Its new position then shows that the same unit was reused.
        GameAudioUnit* lightest = pool.workingUnits.front().Get();
        EXPECT_EQ(pool.TryPlay(Seconds(5), glm::vec3(1, 2, 3), 1.0f, c.request), c.played);
        EXPECT_EQ(Weights(pool), c.after);
        if (c.played) {
            EXPECT_EQ(lightest->GetTransform().Position(), glm::vec3(1, 2, 3));
        }
    }
}

TEST_F(GameAudioPoolTest, InsertingAnEqualWeightGoesBeforeTheExistingOne) {
    // One unit more than the three sounds below, so the fourth request is met by a sleeping unit
    // and nothing is stolen.
    GameAudioPool& pool = MakePool(4);
    for (std::uint16_t weight : {3, 5, 9}) ASSERT_TRUE(pool.TryPlay(Seconds(5), 1.0f, weight));
    GameAudioUnit* oldFive = pool.workingUnits[1].Get();
    ASSERT_TRUE(pool.TryPlay(Seconds(5), 1.0f, 5));
    EXPECT_EQ(Weights(pool), (std::vector<int>{3, 5, 5, 9}));
    EXPECT_EQ(pool.workingUnits[2].Get(), oldFive);
}

TEST_F(GameAudioPoolTest, PitchFollowsTheTimeScaleByWeight) {
    struct Case {
        const char* name;
        float timeScale;
        float weight;
        float pitch;
    };
    // The expected pitch is 1 + (timeScale - 1) * weight, with the weight limited to 1. Half
    // weight at half speed gives 1 - 0.5 * 0.5 = 0.75; a weight of 3 at double speed gives 2,
    // where an unlimited one would give 4.
    const Case cases[] = {
        {"half weight at half speed", 0.5f, 0.5f, 0.75f}, {"full weight follows", 0.5f, 1.0f, 0.5f},
        {"no weight stays at 1", 0.5f, 0.0f, 1.0f},      {"paused by time scale", 0.0f, 1.0f, 0.0f},
        {"weight above 1 is clamped", 2.0f, 3.0f, 2.0f},
    };
    GameAudioPool& pool = MakePool(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pool has a single unit, so from the second case on this steals it from the 50 s clip
        // still playing.
        ASSERT_TRUE(pool.TryPlay(Seconds(50)));
        GameAudioUnit& unit = *pool.workingUnits.front();
        unit.timeScaleWeight = c.weight;
        Engine::Time::SetTimeScale(c.timeScale);
        StepFrames(1);
        EXPECT_FLOAT_EQ(unit.AudioSource()->Pitch(), c.pitch);
    }
    // The time scale is global, so it is put back for whatever runs next.
    Engine::Time::SetTimeScale(1.0f);
}

TEST_F(GameAudioPoolTest, AnEndedSoundReturnsItsUnitAndTheSwitchSilencesAtOnce) {
    GameAudioPool& pool = MakePool(2);
    std::vector<float> heard;
    // Added before the recording subscriber, so an exception that was let through would keep the
    // second one from hearing the change.
    pool.OnVolumeChanged.Add([](float) { throw std::runtime_error("faulty subscriber"); }, nullptr);
    pool.OnVolumeChanged.Add([&](float v) { heard.push_back(v); }, this);
    ASSERT_TRUE(pool.TryPlay(Seconds(0.1f), 0.5f));
    ASSERT_TRUE(pool.TryPlay(Seconds(5), 0.5f));
    // The later sound sits in front of the earlier one at equal weight, so the 0.1 s clip is at
    // the back.
    GameAudioUnit& ending = *pool.workingUnits.back();
    GameAudioUnit& playing = *pool.workingUnits.front();
    EXPECT_FLOAT_EQ(playing.AudioSource()->Volume(), 0.5f);
    StepFrames(8);
    EXPECT_EQ(pool.workingUnits.size(), 1u);
    EXPECT_FALSE(ending.Owner().ActiveSelf());
    EXPECT_EQ(ending.AudioSource()->Clip(), nullptr);
    EXPECT_EQ(ending.Name(), "Audio [2]");

    pool.SetSwitchOn(false);
    EXPECT_EQ(playing.AudioSource()->Volume(), 0.0f);
    ASSERT_TRUE(pool.TryPlay(Seconds(5)));
    EXPECT_EQ(pool.workingUnits.front()->AudioSource()->Volume(), 0.0f) << "new sounds start silent";
    pool.SetSwitchOn(true);
    pool.SetVolumeBasic(0.5f);
    // The sound's own scale and the pool volume multiply: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(playing.AudioSource()->Volume(), 0.25f);
    EXPECT_EQ(heard, (std::vector<float>{0.0f, 1.0f, 0.5f})) << "a faulty subscriber before it stops nobody";
}

TEST_F(GameAudioPoolTest, RequestsFailWithoutClipUnitsOrTemplate) {
    Engine::LogCapture capture;
    GameAudioPool& broken = MakePool(3, false);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Error, GameAudioPool::kMissingUnitTemplateError));
    StepFrames(3);
    EXPECT_FALSE(broken.TryPlay(Seconds(1)));

    // Built by hand because MakePool waits for initialisation, and the first request here has to
    // come before it.
    Engine::SceneObject& object = Engine::SceneObject::Create("Pool");
    object.SetActive(false);
    auto& pending = object.AddComponent<GameAudioPool>();
    auto unit = std::make_shared<Engine::ObjectTemplate>();
    std::string error;
    ASSERT_TRUE(Engine::ObjectTemplate::TryParse(kUnitJson, *unit, error));
    pending.unitTemplate = unit;
    Engine::Assets::TestControls().SetHoldCompletions(true);
    object.SetActive(true);
    StepFrames(3);
    EXPECT_FALSE(pending.TryPlay(Seconds(1))) << "before initialisation has finished";
    Engine::Assets::TestControls().SetHoldCompletions(false);
    Engine::Assets::TestControls().ReleaseHeld();
    ASSERT_TRUE(StepUntil([&] { return pending._poolInitialized; }));
    EXPECT_FALSE(pending.TryPlay(nullptr));
    // The pointer is not null but the clip behind it has been destroyed, which must be refused as
    // well. The last request succeeds, showing that the clips caused the two refusals and not the
    // pool.
    auto destroyed = Seconds(1);
    destroyed->Destroy();
    EXPECT_FALSE(pending.TryPlay(destroyed));
    EXPECT_TRUE(pending.TryPlay(Seconds(1)));
}

}  // namespace
}  // namespace GameCode::Core
