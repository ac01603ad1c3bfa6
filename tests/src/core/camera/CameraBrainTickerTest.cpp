/*
 * Drives the ticker through a renderer that carries its feature and counts, by each brain's update
 * event, how often a frame updates that brain. The brains are on manual update, so the counts are
 * put down to the render pass. The static Instance reference decides which ticker the pass serves,
 * and the tests follow it as tickers come and go.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/camerarig/CameraBrain.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/PipelineRenderer.h"
#include "src/core/camera/CameraBrainTicker.h"
#include "src/core/camera/CameraBrainTickerFeature.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Character {
namespace {

class CameraBrainTickerTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        renderer = std::make_unique<Engine::PipelineRenderer>();
        renderer->AddFeature(std::make_unique<CameraBrainTickerFeature>());
    }
    void TearDown() override {
        // The renderer goes first, while the engine that SetUp started before it is still up.
        renderer.reset();
        EngineFixture::TearDown();
    }

    /// A brain on manual update with a ticker beside it; counts its updates.
    CameraBrainTicker& MakeTicker(const char* name, int& updates) {
        Engine::SceneObject& object = Engine::SceneObject::Create(name);
        auto& brain = object.AddComponent<Engine::CameraBrain>();
        brain.updateMethod = Engine::CameraBrain::UpdateMethod::ManualUpdate;
        // The counter is held by reference, so it must live as long as its brain can still update.
        subscriptions.push_back(brain.cameraUpdatedEvent.Subscribe([&updates](Engine::CameraBrain&) { ++updates; }));
        auto& ticker = object.AddComponent<CameraBrainTicker>();
        ticker.brain = &brain;
        return ticker;
    }

    std::unique_ptr<Engine::PipelineRenderer> renderer;
    std::vector<Engine::Subscription> subscriptions;
};

TEST_F(CameraBrainTickerTest, TheFeatureCreatesOneBeforeRenderingPass) {
    CameraBrainTickerFeature feature;
    feature.Create();
    ASSERT_NE(feature.pass, nullptr);
    EXPECT_EQ(feature.pass->renderPassEvent, Engine::RenderPassEvent::BeforeRendering);
}

TEST_F(CameraBrainTickerTest, TwoRenderingCamerasUpdateTheBrainTwiceAFrame) {
    int updates = 0;
    CameraBrainTicker& ticker = MakeTicker("rig", updates);
    EXPECT_EQ(CameraBrainTicker::Instance.Get(), &ticker);
    Engine::SceneObject::Create("main").AddComponent<Engine::Camera>();
    Engine::SceneObject::Create("overlay").AddComponent<Engine::Camera>().depth = 1;
    StepFrames(1);
    // Two cameras render in the frame and the pass runs for each: 2 updates, then 4 after a second
    // frame.
    EXPECT_EQ(updates, 2);
    StepFrames(1);
    EXPECT_EQ(updates, 4);
}

TEST_F(CameraBrainTickerTest, DestroyingAnOlderTickerLeavesNoInstanceAndThePassDoesNothing) {
    int olderUpdates = 0;
    int newerUpdates = 0;
    CameraBrainTicker& older = MakeTicker("older", olderUpdates);
    CameraBrainTicker& newer = MakeTicker("newer", newerUpdates);
    Engine::SceneObject::Create("main").AddComponent<Engine::Camera>();
    EXPECT_EQ(CameraBrainTicker::Instance.Get(), &newer);

    Engine::DestroyImmediate(older);
    // The reference is cleared although it named the newer ticker, and that one is not put back.
    EXPECT_EQ(CameraBrainTicker::Instance.Get(), nullptr);
    StepFrames(1);
    EXPECT_EQ(olderUpdates + newerUpdates, 0);

    CameraBrainTicker& third = MakeTicker("third", newerUpdates);
    EXPECT_EQ(CameraBrainTicker::Instance.Get(), &third);
    StepFrames(1);
    // The counter is shared with the newer ticker, so 1 shows that only the third brain was
    // updated; both would give 2.
    EXPECT_EQ(newerUpdates, 1);
}

}  // namespace
}  // namespace GameCode::Character
