/*
 * Checks how a camera brain picks one virtual camera and takes over its pose. The highest priority
 * among enabled cameras wins, extensions on the winner may alter the state, and the result is
 * written to the brain's own transform before the tests read it. One test drives updates by hand,
 * the other leaves the brain in its default mode and lets frames drive it.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/camerarig/CameraBrain.h"
#include "engine/camerarig/CameraRigExtension.h"
#include "engine/camerarig/VirtualCamera.h"
#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class CameraBrainTest : public Testing::EngineFixture {};

// Counts its calls and raises the camera by one unit, so a test can see both that it ran and that
// its change reached the result.
struct Lift : CameraRigExtension {
    int calls = 0;
    void PostPipelineStageCallback(VirtualCamera& /*camera*/, CameraState& state, float /*deltaTime*/) override {
        ++calls;
        state.position.y += 1.0f;
    }
};

VirtualCamera& Shot(const char* name, int priority, const glm::vec3& at) {
    auto& shot = SceneObject::Create(name).AddComponent<VirtualCamera>();
    shot.priority = priority;
    shot.GetTransform().SetPosition(at);
    return shot;
}

TEST_F(CameraBrainTest, ManualUpdateTakesTheWinningVirtualCameraWithItsExtensions) {
    auto& brain = SceneObject::Create("camera").AddComponent<CameraBrain>();
    brain.updateMethod = CameraBrain::UpdateMethod::ManualUpdate;
    int updates = 0;
    Subscription counted = brain.cameraUpdatedEvent.Subscribe([&](CameraBrain&) { ++updates; });

    VirtualCamera& low = Shot("low", 5, {1, 0, 0});
    VirtualCamera& high = Shot("high", 20, {0, 0, 9});
    high.GetTransform().SetRotation(glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0)));
    auto& lift = high.Owner().AddComponent<Lift>();
    StepFrames(1);
    EXPECT_EQ(updates, 0) << "manual: nothing until asked";

    brain.ManualUpdate();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(lift.calls, 1);
    // The winning camera stands at (0, 0, 9) and Lift adds 1 to y.
    EXPECT_EQ(brain.GetTransform().Position(), glm::vec3(0, 1, 9));
    // A quaternion and its negative are the same rotation, so the absolute dot product is compared
    // with 1.
    EXPECT_NEAR(std::abs(glm::dot(brain.GetTransform().Rotation(), high.GetTransform().Rotation())), 1.0f, 1e-5f);

    // With the winner disabled the brain falls back to the camera of priority 5. The call count
    // stays at 1, so Lift did not run for this update.
    lift.SetEnabled(false);
    high.SetEnabled(false);
    brain.ManualUpdate();
    EXPECT_EQ(brain.GetTransform().Position(), low.GetTransform().Position());
    EXPECT_EQ(lift.calls, 1);

    // Same priority as low but enabled later, so its position tells the two apart.
    VirtualCamera& tie = Shot("tie", 5, {2, 0, 0});
    brain.ManualUpdate();
    EXPECT_EQ(brain.GetTransform().Position(), tie.GetTransform().Position()) << "the last enabled wins a tie";
}

TEST_F(CameraBrainTest, LateUpdateModeUpdatesOncePerFrame) {
    auto& brain = SceneObject::Create("camera").AddComponent<CameraBrain>();
    int updates = 0;
    Subscription counted = brain.cameraUpdatedEvent.Subscribe([&](CameraBrain&) { ++updates; });
    Shot("shot", 10, {3, 3, 3});
    // The update method is left alone here, so two frames must give two updates without a call to
    // ManualUpdate.
    StepFrames(2);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(brain.GetTransform().Position(), glm::vec3(3, 3, 3));
}

}  // namespace
}  // namespace Engine
