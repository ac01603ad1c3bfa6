// Loading the downloaded code modules when one of them is broken, on the client and on the server.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/bootstrap/GameBootstrapHotCode.h"

namespace GameCode::Bootstrap::Testing {
namespace {

TEST_F(GameBootstrapStartupTest, FailingModuleLoadOffersTheDownloadDialogOnTheClient) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient(WithBrokenModule("GameCode.UI.so"));
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源下载失败");
    EXPECT_TRUE(capture.AnyContains("GameCode.UI"));
    // Snapshot taken before the retry. The dialog looks the same after a second failure, so only a
    // growing error count shows that the code was really loaded again.
    const std::size_t failures = capture.Texts(LogLevel::Error).size();

    Click(bootstrap.dialogRetryButton);
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    EXPECT_GT(capture.Texts(LogLevel::Error).size(), failures) << "the retry loaded the code again";
    // A module that fails to load must leave no entry in hotCodes, even after two attempts.
    EXPECT_EQ(bootstrap.hotCode->hotCodes.count("GameCode.UI"), 0u);
    Click(bootstrap.dialogExitButton);
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_FALSE(bootstrap.StartupCompleted());
    EXPECT_TRUE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), GameBootstrap::kLeaveExitCode);
}

TEST_F(GameBootstrapStartupTest, FailingModuleLoadIsRetriedOnTheServerEveryFiveSeconds) {
    Engine::LogCapture capture;
    ::setenv("ForceCodeVersion", "103501671", 1);
    Publish(WithBrokenModule("GameCode.Network.so"));
    StartHost();
    GameBootstrap& bootstrap = LoadStartupScene(true);
    // Counts only error lines that begin with the download failure prefix. Each comparison adds 0
    // or 1, so other errors logged during the load do not disturb the count.
    auto failures = [&] {
        std::size_t count = 0;
        for (const std::string& line : capture.Texts(LogLevel::Error)) count += line.starts_with("[Bootstrap] 资源下载失败: ");
        return count;
    };
    ASSERT_TRUE(StepUntil([&] { return failures() == 1; }));
    // The clock is read once the first failure is visible, so the interval up to the second
    // failure must cover the whole five-second wait.
    const double first = Engine::Time::RealtimeSinceStartup();
    ASSERT_TRUE(StepUntil([&] { return failures() == 2; }));
    EXPECT_GE(Engine::Time::RealtimeSinceStartup() - first, 5.0);
    // A server has nobody to answer a dialog, so the start-up stays open and keeps retrying
    // without showing one.
    EXPECT_FALSE(bootstrap.StartupEnded());
    EXPECT_FALSE(bootstrap.IsDialogShowing());
}

}  // namespace
}  // namespace GameCode::Bootstrap::Testing
