/*
 * Checks how a trigger plays and holds its audio clips. One test assigns clips directly and looks
 * for the playing unit in the battle pool; the others build the trigger from JSON keys, so that
 * its clips arrive through asset loads. Those tests hold back load completions, change or destroy
 * the trigger in the meantime, then release them and compare the slots and the reference counts.
 * The hold setting is shared by the tests, so the fixture resets it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/core/ComponentRegistry.h"
#include "engine/particles/ParticleSystem.h"
#include "src/core/audio/GameAudioPool.h"
#include "src/core/audio/GameAudioUnit.h"
#include "src/fx/FxComponentTypes.h"
#include "src/fx/VeltoSimpleTrigger.h"
#include "tests/src/core/audio/GameAudioFixture.h"

namespace GameCode::Fx {
namespace {

class VeltoSimpleTriggerAudioTest : public Core::Testing::GameAudioFixture {};

TEST_F(VeltoSimpleTriggerAudioTest, PlaysARandomClipAtTheTriggerThroughTheBattlePool) {
    Core::GameAudioManagerSingleton& audio = WarmReady();
    Engine::SceneObject& zone = Engine::SceneObject::Create("zone");
    zone.GetTransform().SetPosition({4, 0, 2});
    auto& trigger = zone.AddComponent<VeltoSimpleTrigger>();
    // Either clip may be picked, so the checks below rely only on the number of working units and
    // on their position.
    trigger.audios = {Clip(kClick), Clip(kShort)};
    auto& stone = Engine::SceneObject::Create("stone").AddComponent<Engine::ParticleSystem>();
    trigger.OnTriggerEnter(stone);
    const Core::GameAudioPool& battle = *audio.Manager()->PoolBattle();
    ASSERT_EQ(battle.workingUnits.size(), 1u);
    EXPECT_EQ(battle.workingUnits[0]->GetTransform().Position(), glm::vec3(4, 0, 2));
}


// The clip keys of a scene's trigger load one by one; each load fills only the slot it was
// started for, while that slot still waits for it, and the trigger holds its loads until it goes.
class VeltoSimpleTriggerClipsTest : public Core::Testing::GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        FxComponentTypes::Register();
    }
    void TearDown() override {
        Engine::Assets::TestControls().Reset();
        GameAudioFixture::TearDown();
    }

    // Adds the component through the registry with two clip keys, which starts the loads. The
    // zone's active state is set before the component is added, so with false the trigger never
    // wakes.
    static VeltoSimpleTrigger& FromData(bool active = true) {
        Engine::SceneObject& zone = Engine::SceneObject::Create("zone");
        zone.SetActive(active);
        const nlohmann::json fields = {{"audios", {kClick, kShort}}};
        return static_cast<VeltoSimpleTrigger&>(Engine::ComponentRegistry::Add(zone, "VeltoSimpleTrigger", fields));
    }
};

// Only the untouched row leaves kShort with one reference. In the other two its slot is gone or
// taken when the load completes, so the count must be 0.
TEST_F(VeltoSimpleTriggerClipsTest, ALoadFillsItsSlotOnlyWhileTheSlotStillWaitsForIt) {
    const std::shared_ptr<Engine::AudioClip> own = Clip(kMusicA);
    struct Row {
        const char* name;
        std::function<void(VeltoSimpleTrigger&)> meanwhile;
        std::size_t size;
        bool secondIsOwn;
    };
    const Row rows[] = {
        {"untouched", [](VeltoSimpleTrigger&) {}, 2, false},
        {"list shortened", [](VeltoSimpleTrigger& t) { t.audios.resize(1); }, 1, false},
        {"slot given another clip", [&](VeltoSimpleTrigger& t) { t.audios[1] = own; }, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // With completions held, both slots are still waiting when the row changes the list.
        Engine::Assets::TestControls().SetHoldCompletions(true);
        VeltoSimpleTrigger& trigger = FromData();
        ASSERT_EQ(trigger.audios.size(), 2u);
        row.meanwhile(trigger);
        Engine::Assets::TestControls().ReleaseHeld();
        ASSERT_TRUE(StepUntil([&] { return trigger.audios[0] != nullptr; }));
        // The wait above watches slot 0 only; one more frame gives the second load its chance to
        // land or be dropped.
        StepFrames(1);
        ASSERT_EQ(trigger.audios.size(), row.size);
        EXPECT_NE(trigger.audios[0], nullptr);
        if (row.size > 1) {
            EXPECT_EQ(trigger.audios[1] == own, row.secondIsOwn);
        }
        // A clip no slot took is not kept loaded.
        EXPECT_EQ(Engine::Assets::ReferenceCount(kShort), row.size > 1 && !row.secondIsOwn ? 1 : 0);
        // The trigger's references must go before the next row, which counts them for the same
        // keys.
        Engine::DestroyImmediate(trigger.Owner());
    }
}

TEST_F(VeltoSimpleTriggerClipsTest, TheLoadsAreReleasedWithTheTrigger) {
    struct Row {
        const char* name;
        bool loaded;
        bool everAwake;
    };
    const Row rows[] = {
        {"after the clips loaded", true, true},
        {"while they load", false, true},
        {"while they load, never woken", false, false},
    };
    for (const auto& [name, loaded, everAwake] : rows) {
        SCOPED_TRACE(name);
        // Loads are held only in the rows that destroy the trigger while it is still loading.
        Engine::Assets::TestControls().SetHoldCompletions(!loaded);
        VeltoSimpleTrigger& trigger = FromData(everAwake);
        if (loaded) {
            ASSERT_TRUE(StepUntil([&] { return trigger.audios[0] != nullptr && trigger.audios[1] != nullptr; }));
            EXPECT_EQ(Engine::Assets::ReferenceCount(kClick), 1);
        }
        // Destroyed before the release below, so in the held rows the completions arrive when
        // there is no trigger left to take them.
        Engine::DestroyImmediate(trigger.Owner());
        Engine::Assets::TestControls().ReleaseHeld();
        StepFrames(3);
        EXPECT_EQ(Engine::Assets::ReferenceCount(kClick), 0);
        EXPECT_EQ(Engine::Assets::ReferenceCount(kShort), 0);
    }
}

}  // namespace
}  // namespace GameCode::Fx
