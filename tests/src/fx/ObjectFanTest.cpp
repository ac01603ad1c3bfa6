/*
 * Steps a fan forwards and then backwards across the half turn, checking that its angle wraps and
 * that the separate blades transform turns with it.
 */
#include <gtest/gtest.h>

#include "engine/core/EulerAngles.h"
#include "engine/core/SceneObject.h"
#include "src/fx/ObjectFan.h"
#include "tests/support/EngineFixture.h"

namespace Velto::Games {
namespace {

class ObjectFanTest : public Engine::Testing::EngineFixture {};

TEST_F(ObjectFanTest, PassesFrom179ToMinus179AndTurnsTheTransform) {
    Engine::Transform& blades = Engine::SceneObject::Create("blades").GetTransform();
    Engine::SceneObject& object = Engine::SceneObject::Create("fan");
    // Kept inactive while the fields are set, so the start angle is in place when the component
    // first becomes active.
    object.SetActive(false);
    auto& fan = object.AddComponent<ObjectFan>();
    fan.rotateTransform = &blades;
    fan.rotateStartFrom = {0, 0, 179};
    fan.rotateVelocity = {0, 0, 90};
    object.SetActive(true);
    StepFrames(1, 1.0f / 45.0f);  // two degrees
    EXPECT_NEAR(fan.EulerAngles().z, -179.0f, 1e-3f);
    // A quaternion and its negative describe the same rotation, hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(blades.LocalRotation(), Engine::EulerToQuaternion({0, 0, 181}))), 1.0f, 1e-5f);

    fan.rotationSpeed = -4.0f;  // back by 8 degrees per frame of 1/45 s
    StepFrames(1, 1.0f / 45.0f);
    // -179 - 8 gives -187, which wraps to 173.
    EXPECT_NEAR(fan.EulerAngles().z, 173.0f, 1e-3f);
}

}  // namespace
}  // namespace Velto::Games
