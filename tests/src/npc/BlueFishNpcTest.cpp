/*
 * Drives a BlueFishNpc in half-second frames and checks when it plays its timeline and how it
 * gives up when it has none. Each case builds its own fish, since the component counts its own
 * time in aniTime while the fixture's frames drive it.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/LogCapture.h"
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
    // The frame cap of 100 ends the loop even if aniTime stands still, so a stuck timer fails here
    // instead of hanging. Reaching exactly 10 must not play yet: the limit has to be passed.
    EXPECT_FLOAT_EQ(npc.aniTime, 10.0f);
    EXPECT_EQ(played, 0);
    // The sum becomes 10.5, which plays once and restarts from 0; the extra half second is not
    // carried over.
    StepFrames(1, 0.5f);
    EXPECT_EQ(played, 1);
    EXPECT_FLOAT_EQ(npc.aniTime, 0.0f);
}

// Without a timeline (never set, or destroyed) the fish logs once when it would play and stops.
TEST_F(BlueFishNpcTest, WithoutATimelineItLogsOnceAndStops) {
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "timeline destroyed" : "no timeline");
        Engine::Time::SetFixedDeltaTime(0.5f);
        Engine::SceneObject& fish = Engine::SceneObject::Create("fish");
        auto& npc = fish.AddComponent<BlueFishNpc>();
        if (destroyed) {
            auto& director = Engine::SceneObject::Create("timeline").AddComponent<Engine::PlayableDirector>();
            npc.director = &director;
            // The component still holds its reference to the director here, so a destroyed
            // timeline has to be treated like one that was never set.
            Engine::DestroyImmediate(director.Owner());
        }
        Engine::LogCapture capture;
        StepFrames(60, 0.5f);  // 30 seconds
        // Thirty seconds would pass the ten-second limit more than once. Comparing the whole list
        // therefore proves a single error and no other line.
        EXPECT_EQ(capture.Lines(), (std::vector<Engine::LogLine>{
                                       {Engine::LogLevel::Error, fmt::format(fmt::runtime(BlueFishNpc::kNoDirectorError), "fish")}}));
        EXPECT_FALSE(npc.Enabled());
        Engine::DestroyImmediate(fish);
    }
}

}  // namespace
}  // namespace GameCode::Npc
