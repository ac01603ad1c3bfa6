/*
 * Drives the UI following system through whole engine frames and checks where its elements end up
 * on a 1920 x 1080 screen. Each test places a target in front of the camera, registers an element
 * under the HUD's parent and steps frames, since the system does its work during the step. The
 * tests cover which event triggers an update, the order against world-space followers, the
 * replacement of a cached camera, the current dummy canvas and calls made after release. Smoothed
 * positions depend on how often the system updated in a frame, so they also count the updates.
 */
#include "engine/camerarig/VirtualCamera.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "src/packages/transform_sync/CameraRigUpdateCallback.h"
#include "src/packages/transform_sync/UIObjectFollowDummyCanvas.h"
#include "tests/src/packages/transform_sync/TransformSyncFixture.h"

namespace VorirUvazu::TransformSync::Testing {
namespace {

using Engine::Transform;

/// The main camera: 90 degrees, 1920 x 1080, at the origin looking along +Z; a canvas named by
/// the dummy; one parent under it.
class UIObjectFollowingSystemTest : public TransformSyncFixture {
protected:
    void SetUp() override {
        TransformSyncFixture::SetUp();
        Engine::SceneObject& cameraObject = Engine::SceneObject::Create("camera");
        camera = &cameraObject.AddComponent<Engine::Camera>();
        camera->fieldOfView = 90.0f;
        camera->isMainCamera = true;
        Engine::SceneObject& hud = Engine::SceneObject::Create("hud");
        hud.AddComponent<Engine::Canvas>();
        hud.AddComponent<UIObjectFollowDummyCanvas>();
        // Test elements hang under this transform because the container behind the system refuses
        // an element that has no parent.
        parent = &Make("parent", glm::vec3(0.0f), &hud.GetTransform());
    }

    Engine::Camera* camera = nullptr;
    Transform* parent = nullptr;
};

// The element's x tells how many updates ran. Smoothing 10 at 1/60 s covers one sixth of the
// remaining way, so one update gives 960 + 80 = 1040. Two leave (5/6)² = 25/36 of the 480 pixels,
// so they cover 11/36 and give about 1106.7.
TEST_F(UIObjectFollowingSystemTest, UpdatesFromItsLateTickOrOncePerAliveRigCallback) {
    struct Row {
        const char* name;
        int callbacks;
        float expectedX;  // after one smoothed frame from 960 toward 1440
    };
    const float aspect = 1920.0f / 1080.0f;
    const Row rows[] = {
        {"no callback: own late tick", 0, 960 + 480.0f / 6},
        {"one callback", 1, 960 + 480.0f / 6},
        {"two callbacks: two updates, none from the late tick", 2, 960 + 480.0f * 11 / 36},
    };
    for (const Row& row : rows) {
        // GoogleTest has already run SetUp once, so the world is emptied before it runs again.
        // Otherwise cameras and rig callbacks of the previous row would stay alive and add to this
        // row's updates. SetUp also points camera and parent at the new objects.
        Engine::FrameLoop::ResetWorld();
        SetUp();
        Engine::SceneObject& rig = Engine::SceneObject::Create("rig");
        rig.AddComponent<Engine::VirtualCamera>();
        for (int i = 0; i < row.callbacks; ++i) rig.AddComponent<CameraRigUpdateCallback>();
        ASSERT_EQ(CameraRigUpdateCallback::aliveCount, row.callbacks) << row.name;

        Transform& target = Make("target", {0, 0, 10});
        Transform& element = Make("element", glm::vec3(0.0f), parent);
        ui->Add(element, target, glm::vec3(0.0f), true, 10.0f);
        // The element has no earlier position to smooth from, so this frame puts it at the centre,
        // x = 960, which is the start of the measured step.
        StepFrames(1);
        EXPECT_NEAR(element.Position().x, 960, 0.05f) << row.name << ": the first frame jumps";
        // At depth 10 a 90-degree view reaches aspect * 10 to the side, so aspect * 5 is halfway
        // from the centre to the right edge: 960 + 480 = 1440.
        target.SetPosition({aspect * 5, 0, 10});
        StepFrames(1);
        EXPECT_NEAR(element.Position().x, row.expectedX, 0.05f) << row.name;
    }
}

// Chains two followers: the badge follows the leader in the world and the element follows the
// badge on screen. The badge must move first within a frame. In the reverse order the element
// would still show the badge's old place, (960, 540), after the second step.
TEST_F(UIObjectFollowingSystemTest, AnElementPinnedToAFollowerNeverLagsAFrame) {
    const float aspect = 1920.0f / 1080.0f;
    Transform& leader = Make("leader", {0, 0, 10});
    Transform& badge = Make("badge");
    sync->Follow(badge, leader, true, glm::vec3(0.0f));
    Transform& element = Make("element", glm::vec3(0.0f), parent);
    ui->Add(element, badge, glm::vec3(0.0f), false);
    StepFrames(1);
    leader.SetPosition({aspect * 5, 5, 10});
    StepFrames(1);
    ExpectNear(element.Position(), {1440, 810, 0}, "pinned to where the badge is this frame");
}

TEST_F(UIObjectFollowingSystemTest, ADisabledCameraIsReplacedByTheMainCamera) {
    Transform& target = Make("target", {0, 0, 10});
    Transform& element = Make("element", glm::vec3(0.0f), parent);
    ui->Add(element, target, glm::vec3(0.0f), true);
    StepFrames(1);
    EXPECT_EQ(ui->CachedCamera(), camera);
    EXPECT_NE(ui->CachedCanvas(), nullptr);

    auto& second = Engine::SceneObject::Create("second").AddComponent<Engine::Camera>();
    second.fieldOfView = 90.0f;
    second.isMainCamera = true;
    second.depth = 1;
    second.GetTransform().SetPosition({0, 0, 20});  // the target is behind it
    // The old camera object stays alive, so checking the cached pointer for null would not be
    // enough to notice the change.
    camera->SetEnabled(false);
    StepFrames(1);
    EXPECT_EQ(ui->CachedCamera(), &second);
    // The target lies 10 units behind the second camera, and a culled point is pushed 2 * 1920 =
    // 3840 pixels from the screen origin. The centre itself is only about 1100 away, so 3000
    // separates the two cases.
    EXPECT_GT(glm::length(glm::vec2(element.Position())), 3000.0f) << "culled: behind the new camera";
}

TEST_F(UIObjectFollowingSystemTest, TheDummyCanvasIsClearedOnlyByTheCurrentOne) {
    UIObjectFollowDummyCanvas* first = UIObjectFollowDummyCanvas::DirectInstance();
    ASSERT_NE(first, nullptr);
    auto& newer = Engine::SceneObject::Create("newer").AddComponent<UIObjectFollowDummyCanvas>();
    EXPECT_EQ(UIObjectFollowDummyCanvas::DirectInstance(), &newer);
    // Destroying a replaced instance must not clear the pointer, which by now belongs to the newer
    // one.
    Engine::DestroyImmediate(first->Owner());
    EXPECT_EQ(UIObjectFollowDummyCanvas::DirectInstance(), &newer);
    Engine::DestroyImmediate(newer.Owner());
    EXPECT_EQ(UIObjectFollowDummyCanvas::DirectInstance(), nullptr);
}

TEST_F(UIObjectFollowingSystemTest, AddAndRemoveAfterReleaseDoNothing) {
    Transform& target = Make("target", {0, 0, 10});
    Transform& element = Make("element", glm::vec3(0.0f), parent);
    // Keeps the old address apart from ui, so that the calls below still reach the released
    // system.
    UIObjectFollowingSystem* released = ui;
    Engine::DestroyImmediate(ui->Owner());  // releases it; its memory stays until the frame ends
    EXPECT_FALSE(UIObjectFollowingSystem::TryGetSingleton(ui));
    EXPECT_EQ(released->Container(), nullptr);
    // These calls must return without using the container, which is already null. They have to
    // stay in this frame, while the object's memory is still there.
    released->Add(element, target, glm::vec3(0.0f), true);
    released->Remove(element);
    released->DoUpdate();
    EXPECT_EQ(CameraRigUpdateCallback::OnCameraUpdated.Count(), 0u) << "unsubscribed";
}

}  // namespace
}  // namespace VorirUvazu::TransformSync::Testing
