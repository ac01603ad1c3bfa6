/*
 * Checks how a pipeline renderer drives its features: Create runs when a feature is added, and
 * AddRenderPasses runs for each rendering camera, after which the queued passes execute. Features
 * and passes write to one log that shows the order. A feature that throws is logged and does not
 * hold up the others.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/PipelineRenderer.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class PipelineRendererTest : public Testing::EngineFixture {};

struct LoggingPass : RenderPass {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void Execute(Camera& camera) override { log->push_back(name + "@" + camera.Name()); }
};

struct LoggingFeature : RendererFeature {
    std::vector<std::string>* log = nullptr;
    LoggingPass pass;
    bool throws = false;
    void Create() override { log->push_back("create " + pass.name); }
    void AddRenderPasses(PipelineRenderer& renderer, Camera& /*camera*/) override {
        // Throwing before EnqueuePass means the broken feature contributes no pass to the log.
        if (throws) throw std::runtime_error("feature failed");
        renderer.EnqueuePass(pass);
    }
};

TEST_F(PipelineRendererTest, EachFeatureQueuesItsPassForEveryRenderingCamera) {
    LogCapture capture;
    std::vector<std::string> log;
    PipelineRenderer renderer;
    for (const char* name : {"a", "b", "broken"}) {
        auto feature = std::make_unique<LoggingFeature>();
        // The log and name must be set before AddFeature, because Create already uses them there.
        feature->log = &log;
        feature->pass.log = &log;
        feature->pass.name = name;
        feature->throws = std::string(name) == "broken";
        renderer.AddFeature(std::move(feature));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"create a", "create b", "create broken"}));
    log.clear();

    SceneObject::Create("second").AddComponent<Camera>().depth = 2;
    SceneObject::Create("first").AddComponent<Camera>().depth = 1;
    StepFrames(1);
    // Cameras go by depth, 1 before 2, although second was created first; within a camera, passes
    // follow the order in which features were added.
    EXPECT_EQ(log, (std::vector<std::string>{"a@first", "b@first", "a@second", "b@second"}));
    EXPECT_TRUE(capture.Contains(LogLevel::Exception, "feature failed"));

    LoggingPass stray;
    // Passes are accepted while features are being asked for them, not from outside a frame.
    EXPECT_THROW(renderer.EnqueuePass(stray), InvalidOperation);
}

}  // namespace
}  // namespace Engine
