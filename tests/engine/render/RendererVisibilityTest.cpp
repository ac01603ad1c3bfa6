/*
 * Cameras and renderers are placed in a scene, and stepping a frame brings the visibility notices
 * up to date. A Watcher beside a renderer writes the notices to a log, whose entries and order are
 * compared. The last test instead asks RendererVisibility directly whether a box lies in a
 * camera's view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RendererVisibility.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class RendererVisibilityTest : public Testing::EngineFixture {};

// Logs each notice under its object's name. The log pointer starts null and must be set before the
// first frame is stepped, as the handlers use it unchecked.
struct Watcher : Component {
    std::vector<std::string>* log = nullptr;
    void OnBecameVisible() override { log->push_back(Name() + " visible"); }
    void OnBecameInvisible() override { log->push_back(Name() + " invisible"); }
};

TEST_F(RendererVisibilityTest, CamerasDriveBecameVisibleAndInvisible) {
    std::vector<std::string> log;
    SceneObject& eye = SceneObject::Create("eye");
    auto& camera = eye.AddComponent<Camera>();
    SceneObject& ahead = SceneObject::Create("ahead");
    ahead.GetTransform().SetPosition({0, 0, 10});
    auto& aheadRenderer = ahead.AddComponent<MeshRenderer>();
    ahead.AddComponent<Watcher>().log = &log;
    SceneObject& behind = SceneObject::Create("behind");
    behind.GetTransform().SetPosition({0, 0, -10});
    behind.AddComponent<MeshRenderer>();
    behind.AddComponent<Watcher>().log = &log;

    StepFrames(1);
    // Only a change is reported: the object behind the camera starts out as not visible and so
    // logs nothing.
    EXPECT_EQ(log, std::vector<std::string>{"ahead visible"});
    EXPECT_TRUE(RendererVisibility::IsVisible(aheadRenderer));
    StepFrames(1);
    EXPECT_EQ(log.size(), 1u);  // once per change

    // The camera looks along +z; half a turn about the y axis points it along -z, which swaps the
    // two objects.
    eye.GetTransform().SetRotation(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0)));
    StepFrames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"ahead visible", "ahead invisible", "behind visible"}));

    // The object is still in front of the camera, but a disabled camera sees nothing.
    camera.SetEnabled(false);
    StepFrames(1);
    EXPECT_EQ(log.back(), "behind invisible");
}

TEST_F(RendererVisibilityTest, BoundsReachingIntoTheViewCountAndDisabledRenderersTurnInvisible) {
    std::vector<std::string> log;
    SceneObject::Create("eye").AddComponent<Camera>();
    SceneObject& wide = SceneObject::Create("wide");
    wide.GetTransform().SetPosition({0, 0, -3});  // behind the camera, but 4 units wide
    auto& skinned = wide.AddComponent<SkinnedMeshRenderer>();
    // The second vector holds half sizes: around z = -3 the box spans -7 to 1, so its front end
    // reaches one unit ahead of the camera.
    skinned.SetLocalBounds({{0, 0, 0}, {0, 0, 4}});
    wide.AddComponent<Watcher>().log = &log;
    StepFrames(1);
    EXPECT_EQ(log, std::vector<std::string>{"wide visible"});
    // The camera and bounds stay as they were, so the change comes from the renderer alone.
    skinned.SetEnabled(false);
    StepFrames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"wide visible", "wide invisible"}));
}

// The sides of the view follow each camera's own width over height.
TEST_F(RendererVisibilityTest, TheViewIsAsWideAsTheCamerasOwnAspect) {
    struct Row {
        const char* name;
        int width;
        int height;
        glm::vec3 point;
        bool inView;
    };
    // All points lie at depth 10. With 2560 / 1080 = 2.37, the side falls between 12 and 15 if
    // half the view height is about 5.1 to 6.3. In portrait, at 0.5625, that gives a half width of
    // about 2.8 to 3.6, so 2 is inside and 5 is not.
    const Row rows[] = {
        {"portrait, beside the narrow view", 1080, 1920, {5, 0, 10}, false},
        {"portrait, inside it", 1080, 1920, {2, 0, 10}, true},
        {"portrait, high up but inside", 1080, 1920, {0, 5, 10}, true},
        {"ultra-wide, far to the side but inside", 2560, 1080, {12, 0, 10}, true},
        {"ultra-wide, beyond its side", 2560, 1080, {15, 0, 10}, false},
    };
    SceneObject& eye = SceneObject::Create("eye");
    auto& camera = eye.AddComponent<Camera>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One camera serves all rows, so its size must be read at each query and not remembered
        // from an earlier one.
        camera.pixelWidth = row.width;
        camera.pixelHeight = row.height;
        // A box of zero size tests a single point, and no frame needs to be stepped for the
        // answer.
        EXPECT_EQ(RendererVisibility::InView(camera, BoundingBox{row.point, glm::vec3(0.0f)}), row.inView);
    }
}

}  // namespace
}  // namespace Engine
