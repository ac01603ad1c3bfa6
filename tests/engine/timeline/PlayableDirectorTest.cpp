/*
 * Drives a one-second director with half-second frames through play, pause, resume, end and
 * replay, and counts the Played and Stopped signals raised on the way.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/timeline/PlayableDirector.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class PlayableDirectorTest : public Testing::EngineFixture {};

TEST_F(PlayableDirectorTest, PlayRunsToTheEndAndAgainFromTheStart) {
    auto& director = SceneObject::Create("timeline").AddComponent<PlayableDirector>();
    director.duration = 1.0;
    int played = 0;
    int stopped = 0;
    Subscription a = director.Played().Subscribe([&] { ++played; });
    Subscription b = director.Stopped().Subscribe([&] { ++stopped; });
    director.Play();
    StepFrames(1, 0.5f);
    EXPECT_EQ(director.State(), PlayableDirector::PlayState::Playing);
    EXPECT_DOUBLE_EQ(director.Time(), 0.5);
    director.Pause();
    // Half a second passes while paused, and the 0.5 read after resuming shows that none of it was
    // added.
    StepFrames(1, 0.5f);
    director.Play();  // resumes
    EXPECT_DOUBLE_EQ(director.Time(), 0.5);
    StepFrames(1, 0.5f);
    EXPECT_EQ(director.State(), PlayableDirector::PlayState::Stopped);
    EXPECT_EQ(stopped, 1);
    director.Play();
    EXPECT_DOUBLE_EQ(director.Time(), 0.0);
    // The first start, the resume and the replay each count.
    EXPECT_EQ(played, 3);
}

}  // namespace
}  // namespace Engine
