/*
 * Steps an NPC's timer in exact halves of a second and checks that its director plays only when
 * the sum goes beyond ten, not when it equals ten.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "src/npc/BlueFishNpc.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Npc {
namespace {

class BlueFishNpcTest : public Engine::Testing::EngineFixture {};

TEST_F(BlueFishNpcTest, PlaysOnlyOnceTheSumPassesTenSeconds) {
    Engine::Time::SetFixedDeltaTime(0.5f);  // exact in binary, so the sum meets 10 exactly
    Engine::SceneObject& fish = Engine::SceneObject::Create("fish");
    auto& director = fish.AddComponent<Engine::PlayableDirector>();
    director.duration = 100.0;
    int played = 0;
    Engine::Subscription counting = director.Played().Subscribe([&] { ++played; });
    auto& npc = fish.AddComponent<BlueFishNpc>();
    npc.director = &director;
    while (npc.aniTime < 10.0f && Engine::Time::FrameCount() < 100) StepFrames(1, 0.5f);
    EXPECT_FLOAT_EQ(npc.aniTime, 10.0f);
    EXPECT_EQ(played, 0);
    // The step from 10.0 to 10.5 is the first one past the limit; it plays once and sets the timer
    // back to zero.
    StepFrames(1, 0.5f);
    EXPECT_EQ(played, 1);
    EXPECT_FLOAT_EQ(npc.aniTime, 0.0f);
}

}  // namespace
}  // namespace GameCode::Npc
