/*
 * Checks the placing of a list of steps along a spiral around the component's transform. The first
 * test uses the initial settings and compares each step with a radius, angle and height, and the
 * second gives the root and the settings distinct turns to fix the order in which they are
 * combined.
 */
#include <gtest/gtest.h>

#include "engine/core/EulerAngles.h"
#include "engine/core/SceneObject.h"
#include "src/core/scene/VeltoSpiralStaircases.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class VeltoSpiralStaircasesTest : public Engine::Testing::EngineFixture {
protected:
    std::vector<Engine::Ref<Engine::Transform>> Steps(int n) {
        std::vector<Engine::Ref<Engine::Transform>> steps;
        for (int i = 0; i < n; ++i) steps.emplace_back(&Engine::SceneObject::Create("step").GetTransform());
        return steps;
    }
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(VeltoSpiralStaircasesTest, ThreeStepsWithTheInitialValuesClimbAndTurnInward) {
    auto& stairs = Engine::SceneObject::Create("stairs").AddComponent<VeltoSpiralStaircases>();
    stairs.staircases = Steps(3);
    stairs.RefreshStaircases();
    struct Row {
        float radius;
        float degrees;
        float height;
    };
    // From one step to the next the radius drops by 1, the angle grows by 30 and the height by 1.
    // The last step therefore lies at (8 * cos 60, 2, -8 * sin 60), about (4, 2, -6.93).
    const Row rows[] = {{10, 0, 0}, {9, 30, 1}, {8, 60, 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Engine::Transform& step = *stairs.staircases[i];
        const float a = glm::radians(rows[i].degrees);
        // +X turned about +Y by a goes to (cos a, 0, -sin a).
        ExpectNear(step.Position(), {rows[i].radius * std::cos(a), rows[i].height, -rows[i].radius * std::sin(a)});
        EXPECT_NEAR(std::abs(glm::dot(step.Rotation(), Engine::EulerToQuaternion({0, rows[i].degrees, 0}))), 1.0f, 1e-5f);
    }

    stairs.InverseStaircases();
    // After the inversion the first step is still at radius 10 and the last still at height 2.
    EXPECT_NEAR(stairs.staircases[0]->Position().x, 10.0f, 1e-4f);
    EXPECT_NEAR(stairs.staircases[2]->Position().y, 2.0f, 1e-4f);
}

TEST_F(VeltoSpiralStaircasesTest, OneStepSitsAtTheStartRotatedByTheFirstAnglesUnderTheRoot) {
    Engine::SceneObject& root = Engine::SceneObject::Create("stairs");
    root.GetTransform().SetPositionAndRotation({1, 2, 3}, Engine::EulerToQuaternion({0, 90, 0}));
    auto& stairs = root.AddComponent<VeltoSpiralStaircases>();
    stairs.positionZero = {0, 5, 0};
    stairs.anglesZero = {0, 0, 90};
    // Applied to the step's own rotation and not to its place, so it is absent from the expected
    // position.
    stairs.rotationFix = Engine::EulerToQuaternion({0, 0, 10});
    stairs.staircases = Steps(1);
    stairs.RefreshStaircases();
    const Engine::Transform& step = *stairs.staircases[0];
    // (10, 0, 0) turned 90 about z is (0, 10, 0); under the root's quarter turn about y it stays.
    ExpectNear(step.Position(), glm::vec3(1, 2, 3) + glm::vec3(0, 15, 0));
    // Order matters: the root's turn, then the first angles, then the fix on the right.
    const glm::quat expected = Engine::EulerToQuaternion({0, 90, 0}) * Engine::EulerToQuaternion({0, 0, 90}) *
                               Engine::EulerToQuaternion({0, 0, 10});
    EXPECT_NEAR(std::abs(glm::dot(step.Rotation(), expected)), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace GameCode::Core
