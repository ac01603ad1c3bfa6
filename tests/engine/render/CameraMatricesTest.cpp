/*
 * Checks the camera's matrices by projecting known points, its scaled pixel size, the choice of
 * main camera, and how adding a canvas resets its object's place in the scene.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class CameraMatricesTest : public Testing::EngineFixture {};

TEST_F(CameraMatricesTest, ViewProjectionPutsTheForwardAxisAtTheCentreWithClipWTheDistance) {
    auto& camera = SceneObject::Create("camera").AddComponent<Camera>();
    // With 90 degrees vertically, the half-height of the view equals the distance, and the 1000 by
    // 500 aspect doubles that for the half-width. At distance 10 the edges are thus 10 up (y = 12)
    // and 20 to the right (z = 3 - 20 = -17).
    camera.fieldOfView = 90.0f;
    camera.pixelWidth = 1000;
    camera.pixelHeight = 500;
    camera.GetTransform().SetPosition({1, 2, 3});
    camera.GetTransform().SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));  // faces +X
    const glm::mat4 viewProjection = camera.ProjectionMatrix() * camera.WorldToCameraMatrix();
    struct Row {
        const char* name;
        glm::vec3 world;
        glm::vec4 ndcAndW;  // x/w, y/w, z/w, w
    };
    // The depth follows about 1.0006 - 0.6002 / w: -1 at w = 0.3, 0.9406 at 10, and 1.0606 at -10,
    // where the negative w marks a point behind the camera.
    const Row rows[] = {
        {"ahead", {11, 2, 3}, {0, 0, 0.9406f, 10}},
        {"ahead, up by the half-height", {11, 12, 3}, {0, 1, 0.9406f, 10}},
        // Right of a camera facing +X is -Z; x spans the aspect (2) times the half-height.
        {"ahead, right by the half-width", {11, 2, -17}, {1, 0, 0.9406f, 10}},
        {"on the near plane", {1.3f, 2, 3}, {0, 0, -1, 0.3f}},
        {"behind", {-9, 2, 3}, {0, 0, 1.0606f, -10}},
    };
    for (const Row& row : rows) {
        const glm::vec4 clip = viewProjection * glm::vec4(row.world, 1.0f);
        EXPECT_NEAR(clip.w, row.ndcAndW.w, 1e-4f) << row.name;
        EXPECT_NEAR(clip.x / clip.w, row.ndcAndW.x, 1e-4f) << row.name;
        EXPECT_NEAR(clip.y / clip.w, row.ndcAndW.y, 1e-4f) << row.name;
        EXPECT_NEAR(clip.z / clip.w, row.ndcAndW.z, 1e-3f) << row.name;
    }
}

TEST_F(CameraMatricesTest, ScaledPixelSizeFollowsTheRenderScale) {
    auto& camera = SceneObject::Create("camera").AddComponent<Camera>();
    camera.pixelWidth = 1080;
    camera.pixelHeight = 2340;
    struct Row {
        float scale;
        int width;
        int height;
    };
    // Sizes are cut down, not rounded: 1080 * 0.333 = 359.64 gives 359. A scale of zero still
    // gives one pixel each way.
    for (const Row& row : {Row{1.0f, 1080, 2340}, Row{0.5f, 540, 1170}, Row{0.333f, 359, 779}, Row{0.0f, 1, 1}}) {
        camera.renderScale = row.scale;
        EXPECT_EQ(camera.ScaledPixelWidth(), row.width) << row.scale;
        EXPECT_EQ(camera.ScaledPixelHeight(), row.height) << row.scale;
    }
}

TEST_F(CameraMatricesTest, MainCameraIsTheEnabledTaggedOneAndACanvasStaysAtTheOrigin) {
    auto& untagged = SceneObject::Create("untagged").AddComponent<Camera>();
    auto& tagged = SceneObject::Create("tagged").AddComponent<Camera>();
    tagged.isMainCamera = true;
    EXPECT_EQ(Camera::Main(), &tagged);
    // The untagged camera is still enabled, yet it does not stand in: Main gives null.
    tagged.SetEnabled(false);
    EXPECT_EQ(Camera::Main(), nullptr);
    EXPECT_TRUE(untagged.IsActiveAndEnabled());

    Transform& holder = SceneObject::Create("holder").GetTransform();
    holder.SetPosition({5, 5, 5});
    SceneObject& hud = SceneObject::Create("hud", &holder);
    hud.GetTransform().SetLocalScale({2, 2, 2});
    // Adding the canvas detaches hud from its holder and clears the inherited offset of 5 and its
    // own scale of 2.
    auto& canvas = hud.AddComponent<Canvas>();
    EXPECT_EQ(canvas.GetTransform().Parent(), nullptr);
    EXPECT_EQ(canvas.GetTransform().Position(), glm::vec3(0.0f));
    EXPECT_EQ(canvas.GetTransform().LossyScale(), glm::vec3(1.0f));
    canvas.pixelWidth = 1080;
    EXPECT_EQ(canvas.PixelRect().width, 1080.0f);
    EXPECT_EQ(canvas.PixelRect().height, canvas.pixelHeight);
}

}  // namespace
}  // namespace Engine
