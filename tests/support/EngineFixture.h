#pragma once
// Test fixture for anything that touches the engine core: a clean world, console logging off
// (lines still reach LogCapture), a seeded generator, and private data and cache folders.
//
//     class MyTest : public Engine::Testing::EngineFixture {};
//     TEST_F(MyTest, Works) { StepFrames(3); }
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Preferences.h"
#include "engine/core/Random.h"

namespace Engine::Testing {

class EngineFixture : public ::testing::Test {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override {
        Log::SetConsoleEnabled(false);
        FrameLoop::ResetWorld();
        Application::CancelQuit();
        Random::InitState(12345);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::filesystem::temp_directory_path() /
                  ("velto-test-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(folder_);
        Application::SetDataFolder(folder_ / "data");
        Application::SetCacheFolder(folder_ / "cache");
        Preferences::Reload();
    }

    void TearDown() override {
        FrameLoop::ResetWorld();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    static void StepFrames(int count, float dt = kFrame) {
        for (int i = 0; i < count; ++i) FrameLoop::Step(dt);
    }

    const std::filesystem::path& TestFolder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

}  // namespace Engine::Testing
