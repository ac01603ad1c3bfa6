// The loading screen's progress: the order of its steps and the scene load's share of the bar.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace GameCode::Bootstrap::Testing {
namespace {

TEST_F(GameBootstrapStartupTest, ProgressStepsComeInTheirOneOrderAndTheBarStaysBelowHalfOutsideTheDownload) {
    // The entry module holds WarmUpSingletons, so the event system's 0.3 lasts until the gate opens.
    GameBootstrap& bootstrap = StartClient(WithGatedEntry(WithClientBytes(4 * 1024 * 1024)));
    server_->SetThrottle(8 * 1024 * 1024);  // the download spans frames
    entryGateOpen = false;
    std::vector<char> phases;
    bool sawByteText = false;
    float highestOutsideDownload = 0.0f;
    int framesAtTheGate = 0;
    ASSERT_TRUE(StepUntil([&] { return bootstrap.StartupEnded(); }, [&] {
        const float target = bootstrap.targetProgress;
        char phase = '?';
        if (bootstrap.isDownloading) {
            // A: before the downloads; B: the first (0 to 0.1) and code loading; C: the second (0.2 to 1).
            phase = target <= 0.1f ? 'B' : 'C';
            if (phase == 'C') {
                EXPECT_GE(target, 0.2f);
            }
            sawByteText = sawByteText || bootstrap.fillText->GetText().find('/') != std::string::npos;
        } else {
            // D: base objects (the bar restarts at 0); E: event system done; F: scene loading.
            highestOutsideDownload = std::max(highestOutsideDownload, bootstrap.fillBar->FillAmount());
            phase = target == 0.0f ? (phases.empty() || phases.back() == 'A' ? 'A' : 'D') : target >= 0.4f ? 'F' : 'E';
            if (phase == 'E') {
                EXPECT_EQ(target, 0.3f);
                if (++framesAtTheGate == 30) entryGateOpen = true;
            }
        }
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }));
    ASSERT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(std::string(phases.begin(), phases.end()), "ABCDEF");
    EXPECT_TRUE(sawByteText);
    EXPECT_LE(highestOutsideDownload, 0.5f);
}

TEST_F(GameBootstrapStartupTest, SceneLoadProgressMapsTheScenesFractionOntoFourTenthsToOne) {
    // A scene of many objects is built over several frames and reports its fraction as it goes.
    constexpr std::size_t kObjects = 20 * Engine::Assets::kSceneObjectsPerFrame + 1;
    ContentOptions options = WithGatedEntry();
    options.edit = [](std::vector<ContentSource>& sources) {
        Json scene = {{"name", "scene_void"}, {"objects", Json::array()}};
        for (std::size_t i = 0; i < kObjects; ++i) scene["objects"].push_back({{"name", "Tile" + std::to_string(i)}});
        for (ContentSource& source : sources) {
            if (source.key == "scene/scene_void") source.data = Bytes(scene.dump());
        }
    };
    Publish(options);
    StartHost();
    GameBootstrap& bootstrap = LoadStartupScene(false);
    std::vector<float> targets;
    ASSERT_TRUE(StepUntil([&] { return bootstrap.StartupEnded(); }, [&] {
        // Past the download (whose own progress also passes 0.4), the scene load is the only step above 0.3.
        const bool sceneLoad = !bootstrap.isDownloading && bootstrap.targetProgress >= 0.4f;
        if (sceneLoad && (targets.empty() || targets.back() != bootstrap.targetProgress)) {
            targets.push_back(bootstrap.targetProgress);
        }
    }));
    ASSERT_TRUE(bootstrap.StartupCompleted());
    // The scene reports half once its data is there, then half plus half of the objects built.
    std::vector<float> fractions = {0.0f, 0.5f};
    for (std::size_t built = Engine::Assets::kSceneObjectsPerFrame;; built += Engine::Assets::kSceneObjectsPerFrame) {
        fractions.push_back(0.5f + 0.5f * static_cast<float>(std::min(built, kObjects)) / static_cast<float>(kObjects));
        if (built >= kObjects) break;
    }
    std::size_t between = 0;
    for (const float target : targets) {
        const bool mapped = std::any_of(fractions.begin(), fractions.end(),
                                        [target](float f) { return std::abs(target - (0.4f + 0.6f * f)) < 1e-6f; });
        EXPECT_TRUE(mapped) << target;
        between += target > 0.4f && target < 1.0f ? 1 : 0;
    }
    EXPECT_GE(between, 3u) << ::testing::PrintToString(targets);
    EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end())) << ::testing::PrintToString(targets);
}

}  // namespace
}  // namespace GameCode::Bootstrap::Testing
