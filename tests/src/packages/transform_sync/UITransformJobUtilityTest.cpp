/*
 * Checks the two calculations behind UI following without a container or a frame step: projecting
 * a world point to screen pixels, and smoothing from the last position to the next. A camera
 * description is built from a camera component or directly from a matrix and a pixel size, then
 * passed to the projection. The tables concentrate on inputs where plain arithmetic breaks down,
 * such as points behind the camera, a zero w and NaN factors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "src/packages/transform_sync/UITransformJobUtility.h"
#include "tests/support/EngineFixture.h"

namespace VorirUvazu::TransformSync {
namespace {

using CameraDesc = UITransformJobUtility::CameraDesc;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class UITransformJobUtilityTest : public Engine::Testing::EngineFixture {
protected:
    /// A 90-degree camera at the origin looking along +Z.
    static CameraDesc Describe(int width, int height) {
        auto& camera = Engine::SceneObject::Create("camera").AddComponent<Engine::Camera>();
        camera.fieldOfView = 90.0f;
        camera.pixelWidth = width;
        camera.pixelHeight = height;
        return CameraDesc(camera);
    }
};

TEST_F(UITransformJobUtilityTest, ProjectsPointsInFrontBehindAndOnTheCameraPlane) {
    const CameraDesc landscape = Describe(1920, 1080);
    const float aspect = 1920.0f / 1080.0f;
    // A point behind the camera has a negative w, which flips its sign in the division: 5 / -10 =
    // -0.5, and (-0.5 + 1) / 2 * 1080 = 270.
    const glm::vec2 behindUp(960.0f, 270.0f);  // (0, 5, -10) mirrors below the centre
    struct Row {
        const char* name;
        glm::vec3 world;
        bool culled;
        glm::vec2 expected;
    };
    // The culled row keeps the direction from the screen origin to (960, 270) and stretches it to
    // 3840 pixels, about (3697, 1040). With w = 0 the division is impossible, so the result is (0,
    // 0) whether culling is on or not.
    const Row rows[] = {
        {"in front, centre", {0, 0, 10}, true, {960, 540}},
        {"in front, off axis", {aspect * 5, 5, 10}, true, {1440, 810}},
        {"behind, not culled: mirrored", {0, 5, -10}, false, behindUp},
        {"behind, culled: twice the larger side away", {0, 5, -10}, true,
         glm::normalize(behindUp) * 1920.0f * 2.0f},
        {"on the camera plane (w = 0)", {3, 4, 0}, true, {0, 0}},
        {"on the camera plane, not culled", {3, 4, 0}, false, {0, 0}},
    };
    for (const Row& row : rows) {
        const glm::vec2 screen = UITransformJobUtility::WorldToScreenPoint2D(landscape, row.world, row.culled);
        EXPECT_NEAR(screen.x, row.expected.x, 0.05f) << row.name;
        EXPECT_NEAR(screen.y, row.expected.y, 0.05f) << row.name;
    }
}

TEST_F(UITransformJobUtilityTest, ACulledPointIsOffScreenOnAPortraitScreen) {
    // In portrait the height is the larger side, so the push is 2 * 1920 = 3840 and ends near
    // (1844, 3368), outside both edges.
    const CameraDesc portrait = Describe(1080, 1920);
    // Behind, projecting to (600, 1096): pushed only twice the width (2160) in that direction it
    // would land at (1037, 1895), still on a 1080 x 1920 screen.
    const glm::vec2 screen = UITransformJobUtility::WorldToScreenPoint2D(portrait, {-0.625f, -1.41667f, -10}, true);
    const bool offScreen = screen.x < 0 || screen.y < 0 || screen.x > 1080 || screen.y > 1920;
    EXPECT_TRUE(offScreen) << screen.x << ", " << screen.y;
    EXPECT_NEAR(glm::length(screen), 1920.0f * 2.0f, 0.5f);
}

TEST_F(UITransformJobUtilityTest, ACulledPointProjectedOntoTheCornerIsPushedStraightUp) {
    // Clip (-1, -1, -1, 1) for every point: screen (0, 0), behind.
    glm::mat4 m(0.0f);
    // glm stores columns, so m[3] is the last one. With the others zero, every input point maps to
    // exactly this vector. Its w is 1, so the case for w = 0 does not apply.
    m[3] = glm::vec4(-1, -1, -1, 1);
    const CameraDesc corner(m, {800, 600});
    // Screen (0, 0) has no direction, and normalizing it would give NaN. The push goes along +Y
    // instead, by twice the larger side: 2 * 800 = 1600.
    const glm::vec2 screen = UITransformJobUtility::WorldToScreenPoint2D(corner, {1, 2, 3}, true);
    EXPECT_FLOAT_EQ(screen.x, 0.0f);
    EXPECT_FLOAT_EQ(screen.y, 1600.0f);
}

// The factor is smooth * deltaTime clamped to 0..1, and the result is that share of the way from
// last to next. The way is 60 long, so x shows the factor directly: 10 / 60 gives 10, 120 / 30 = 4
// clamps to 1 and gives 60.
TEST_F(UITransformJobUtilityTest, SmoothingFollowsTheNaNAndClampRules) {
    const glm::vec3 last(0, 0, 0);
    const glm::vec3 next(60, 0, 0);
    struct Row {
        const char* name;
        glm::vec3 lastPos;
        float smooth;
        float deltaTime;
        float expectedX;
    };
    // Infinity times 0 is NaN, which passes through ordinary comparisons unclamped, so NaN needs
    // its own rule: it counts as 1 and the element jumps to the target.
    const Row rows[] = {
        {"no position yet: jumps", glm::vec3(kNaN), 10.0f, 1.0f / 60, 60},
        {"no smoothing: jumps", last, kNaN, 1.0f / 60, 60},
        {"smooth 10 at 60 fps: one sixth", last, 10.0f, 1.0f / 60, 10},
        {"factor above 1 clamps", last, 120.0f, 1.0f / 30, 60},
        {"negative factor clamps to 0", last, -5.0f, 1.0f / 60, 0},
        {"NaN product counts as 1", last, kInf, 0.0f, 60},
        {"NaN delta counts as 1", last, 10.0f, kNaN, 60},
    };
    for (const Row& row : rows) {
        const glm::vec3 placed = UITransformJobUtility::Smooth({row.lastPos, row.smooth}, next, row.deltaTime);
        EXPECT_NEAR(placed.x, row.expectedX, 1e-4f) << row.name;
    }
}

}  // namespace
}  // namespace VorirUvazu::TransformSync
