/*
 * Checks that a spline passes through its knots and reports position, tangent and up in world
 * space, and that it can be built from data. Evaluate takes a parameter from 0 to 1 over the whole
 * spline, so with three evenly spaced knots 0.5 is the middle one.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/spline/SplineContainer.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class SplineContainerTest : public Testing::EngineFixture {};

// Compares with a tolerance, since the rotation leaves small rounding errors.
void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(SplineContainerTest, PassesThroughItsKnotsInWorldSpaceWithTangentAndUp) {
    SceneObject& object = SceneObject::Create("path");
    object.GetTransform().SetPosition({100, 0, 0});
    object.GetTransform().SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    auto& spline = object.AddComponent<SplineContainer>();
    // Each knot is a position followed by its up vector; the first up differs so that both ends
    // can be told apart.
    spline.SetKnots({{{0, 0, 0}, {0, 1, 0}}, {{0, 0, 10}, {1, 0, 0}}, {{0, 0, 20}, {1, 0, 0}}});

    // Local +Z is world +X after a quarter turn about Y.
    ExpectNear(spline.Evaluate(0.0f).position, {100, 0, 0});
    // The middle knot is (0, 0, 10) locally, which turns to (10, 0, 0) and moves by 100 to (110,
    // 0, 0).
    ExpectNear(spline.Evaluate(0.5f).position, {110, 0, 0});
    ExpectNear(spline.Evaluate(1.0f).position, {120, 0, 0});
    ExpectNear(spline.Evaluate(7.0f).position, {120, 0, 0});  // clamped
    ExpectNear(glm::normalize(spline.Evaluate(0.25f).tangent), {1, 0, 0});
    ExpectNear(spline.Evaluate(0.0f).up, {0, 1, 0});
    ExpectNear(spline.Evaluate(1.0f).up, {0, 0, -1});  // local +X turned
    EXPECT_THROW(spline.SetKnots({glm::vec3(NAN, 0, 0)}), std::invalid_argument);
}

TEST_F(SplineContainerTest, BuildsFromData) {
    SceneObject& object = SceneObject::Create("path");
    // A knot in the data may be a bare position or an object with position and up; the list here
    // has one of each.
    auto& spline = static_cast<SplineContainer&>(ComponentRegistry::Add(
        object, "SplineContainer", {{"knots", {{0, 0, 0}, {{"position", {0, 0, 4}}, {"up", {1, 0, 0}}}}}}));
    ASSERT_EQ(spline.Knots().size(), 2u);
    ExpectNear(spline.Knots()[1].up, {1, 0, 0});
    ExpectNear(spline.Evaluate(0.5f).position, {0, 0, 2});
}

}  // namespace
}  // namespace Engine
