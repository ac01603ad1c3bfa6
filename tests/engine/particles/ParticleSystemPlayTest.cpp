/*
 * Plays a particle system that has one active and one inactive child object, and reads from the
 * play counts how far each call spreads. Play(false) stays on the system itself, while the default
 * also reaches the active child.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/particles/ParticleSystem.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class ParticleSystemPlayTest : public Testing::EngineFixture {};

TEST_F(ParticleSystemPlayTest, PlayReachesActiveChildSystemsOnlyWhenAsked) {
    SceneObject& root = SceneObject::Create("burst");
    auto& top = root.AddComponent<ParticleSystem>();
    SceneObject& sparks = SceneObject::Create("sparks", &root.GetTransform());
    auto& child = sparks.AddComponent<ParticleSystem>();
    SceneObject& off = SceneObject::Create("off", &root.GetTransform());
    auto& hidden = off.AddComponent<ParticleSystem>();
    off.SetActive(false);

    top.Play(false);
    EXPECT_TRUE(top.IsPlaying());
    EXPECT_FALSE(child.IsPlaying());
    top.Play();
    // Both calls count here, but only the second reached the child.
    EXPECT_EQ(top.PlayCount(), 2);
    EXPECT_EQ(child.PlayCount(), 1);
    EXPECT_FALSE(hidden.IsPlaying());
}

}  // namespace
}  // namespace Engine
