/*
 * Fires a trigger by hand and checks that its sound starts in the battle pool, at the trigger's
 * own position.
 */
#include <gtest/gtest.h>

#include "engine/particles/ParticleSystem.h"
#include "src/core/audio/GameAudioPool.h"
#include "src/core/audio/GameAudioUnit.h"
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
    // Which of the two clips plays is random, so the checks below do not depend on it.
    trigger.audios = {Clip(kClick), Clip(kShort)};
    auto& stone = Engine::SceneObject::Create("stone").AddComponent<Engine::ParticleSystem>();
    trigger.OnTriggerEnter(stone);
    const Core::GameAudioPool& battle = *audio.Manager()->PoolBattle();
    // Must stop here on an empty pool, as the next check indexes unit 0.
    ASSERT_EQ(battle.workingUnits.size(), 1u);
    EXPECT_EQ(battle.workingUnits[0]->GetTransform().Position(), glm::vec3(4, 0, 2));
}

}  // namespace
}  // namespace GameCode::Fx
