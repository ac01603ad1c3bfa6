/*
 * Checks when the callbacks given to AddBeforeRenderPass run: after LateUpdate, once per enabled
 * camera on an active object, lower depth first. The probe component and the callbacks append to
 * one shared log, so the order of its entries is the order of the calls.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class CameraTest : public Testing::EngineFixture {};

TEST_F(CameraTest, BeforeRenderPassesRunPerRenderingCameraByDepthAfterLateUpdate) {
    struct Late : Component {
        std::vector<std::string>* log = nullptr;
        void LateUpdate() override { log->push_back("late"); }
    };
    std::vector<std::string> log;
    SceneObject::Create("probe").AddComponent<Late>().log = &log;
    auto& far = SceneObject::Create("far").AddComponent<Camera>();
    // The deeper camera is created first, so creation order alone would log far before near.
    far.depth = 5;
    auto& near = SceneObject::Create("near").AddComponent<Camera>();
    near.depth = -1;
    SceneObject& off = SceneObject::Create("off");
    off.AddComponent<Camera>();
    off.SetActive(false);

    FrameHook pass = Camera::AddBeforeRenderPass([&](Camera& c) { log.push_back(c.Name()); });
    StepFrames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"late", "near", "far"}));

    log.clear();
    far.SetEnabled(false);
    // Were this callback still hooked beside the next one, near would be logged twice.
    pass.Reset();
    FrameHook again = Camera::AddBeforeRenderPass([&](Camera& c) { log.push_back(c.Name()); });
    StepFrames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"late", "near"}));
}

}  // namespace
}  // namespace Engine
