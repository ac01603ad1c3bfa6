// The content download on the client: its question, its failure dialog, its retries and leaving it.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <gtest/gtest.h>

namespace GameCode::Bootstrap::Testing {
namespace {

TEST_F(GameBootstrapStartupTest, DownloadFailureRetriesByItselfAfterFiveUnscaledSeconds) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    // With a count of 1 the fault hits a single request, so the automatic retry finds the bundle
    // available and the start-up can complete.
    server_->AddFault({.pathContains = "client_art.bundle", .status = 500, .count = 1});
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源下载失败");
    EXPECT_TRUE(bootstrap.dialogMessage->GetText().starts_with(
        "<align=\"center\">资源下载失败，请检查网络连接。\n网络恢复后将自动重试，也可以点击重试。\n\n错误信息："));
    EXPECT_EQ(bootstrap.dialogRetryButtonText->GetText(), "重试");
    EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "退出");
    EXPECT_TRUE(capture.AnyContains("[Bootstrap] 资源下载失败: "));
    // Baseline for the request count: it must not move during the wait and must rise by exactly
    // one through the retry.
    const std::size_t attempts = Requested("/client_art.bundle");

    Engine::Time::SetTimeScale(0.0f);  // paused game time does not hold the retry back
    // The two steps bracket the five-second delay: at 4.8 seconds the dialog still stands and
    // nothing has been requested, and at 4.8 + 0.4 = 5.2 seconds the retry has begun.
    StepSeconds(4.8);
    EXPECT_TRUE(bootstrap.IsDialogShowing());
    EXPECT_EQ(Requested("/client_art.bundle"), attempts);
    StepSeconds(0.4);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(Requested("/client_art.bundle"), attempts + 1);
}

TEST_F(GameBootstrapStartupTest, LeavingAFailedDownloadAbortsTheStartUp) {
    struct Case {
        const char* identifier;
        bool quits;
    };
    // The application identifier decides what leaving means. The first one quits and opens the
    // login page, the second keeps the application running and opens the video feed, with bgOfFeed
    // enabled.
    for (const Case c : {Case{"com.tormavel.game", true}, Case{"com.tormavel.study", false}}) {
        SCOPED_TRACE(c.identifier);
        Engine::Application::SetIdentifier(c.identifier);
        GameBootstrap& bootstrap = StartClient();
        server_->AddFault({.pathContains = "client_art.bundle", .status = 404, .count = -1});
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
        Click(bootstrap.dialogExitButton);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_FALSE(bootstrap.StartupCompleted());
        EXPECT_TRUE(bootstrap.bootstrapStartupAborted);
        EXPECT_FALSE(bootstrap.isDownloading);
        EXPECT_TRUE(bootstrap.bootstrapUI->ActiveSelf()) << "the loading screen stays";
        EXPECT_EQ(Engine::Application::IsQuitRequested(), c.quits);
        // Only the last native page call matters here, so earlier calls do not affect the check.
        const auto pages = host_->Calls("openNativePage");
        EXPECT_EQ(pages.back()["params"], c.quits ? "app://na/login" : "app://na/videofeed");
        EXPECT_EQ(bootstrap.bgOfFeed->Enabled(), !c.quits);
        // The framework runs the fixture hooks once per test, not once per loop pass. Rebuilding
        // here gives the next case a fresh server, host and application state, and the last SetUp
        // is matched by the framework's own TearDown.
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, FeedBuildShowsADeclinedDownloadAgainAfterTwoSecondsWithoutAskingTheSizeAgain) {
    Engine::Application::SetIdentifier("com.tormavel.study");
    GameBootstrap& bootstrap = StartClient(WithClientBytes(3 * 1024 * 1024));
    config_.Set(R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1671,"showDownload":1}})");
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    ASSERT_EQ(bootstrap.dialogTitle->GetText(), "资源更新");
    // Text and size are kept from the first showing, so that the second one can be compared with
    // them exactly.
    const std::string message = bootstrap.dialogMessage->GetText();
    const std::int64_t size = bootstrap.DownloadSize();
    // A second size check would now fail and show its own dialog.
    Engine::Assets::TestControls().FailKey(bootstrap.downloadClient, "size asked again");
    Click(bootstrap.dialogExitButton);
    StepFrames(2);
    EXPECT_EQ(host_->Calls("openNativePage").back()["params"], "app://na/videofeed");
    // The wait is bracketed around two seconds: after 1.9 the question is still hidden, and after
    // 1.9 + 0.15 = 2.05 it is back.
    StepSeconds(1.9);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    StepSeconds(0.15);
    ASSERT_TRUE(bootstrap.IsDialogShowing());
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源更新");
    EXPECT_EQ(bootstrap.dialogMessage->GetText(), message);
    EXPECT_EQ(bootstrap.DownloadSize(), size);
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Trackers().size(), 1u) << "no download tracker while the question stands";

    // The forced failure has to go before accepting, because the real download uses the same
    // downloadClient key.
    Engine::Assets::TestControls().Reset();
    Click(bootstrap.dialogRetryButton);
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
}

TEST_F(GameBootstrapStartupTest, DownloadQuestionShowsTheSizeAndDecliningQuits) {
    struct Case {
        const char* name;
        bool accept;
    };
    for (const Case c : {Case{"Accepted", true}, Case{"Declined", false}}) {
        SCOPED_TRACE(c.name);
        GameBootstrap& bootstrap = StartClient(WithClientBytes(3 * 1024 * 1024));
        config_.Set(R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1671,"showDownload":1,"serverFlag":1}})");
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
        EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源更新");
        // The expected text is built from DownloadSize, so the amount shown to the player and the
        // amount stored by the bootstrap must agree.
        EXPECT_EQ(bootstrap.dialogMessage->GetText(), "<align=\"center\">需要下载 " +
                                                          GameBootstrap::FormatBytes(bootstrap.DownloadSize()) +
                                                          " 的资源后才能使用，是否下载？");
        EXPECT_GT(bootstrap.DownloadSize(), 3 * 1024 * 1024);
        EXPECT_EQ(bootstrap.dialogRetryButtonText->GetText(), "下载");
        // The flag has to be in place while the question is still open, whichever answer follows.
        EXPECT_TRUE(GameCorePublicAccess::IsGrayTest);
        EXPECT_EQ(Trackers().size(), 1u) << "no download tracker before the answer";
        Click(c.accept ? bootstrap.dialogRetryButton : bootstrap.dialogExitButton);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_EQ(bootstrap.StartupCompleted(), c.accept);
        EXPECT_EQ(Engine::Application::IsQuitRequested(), !c.accept);
        // Accepting goes on to the download and ends with four trackers. Declining leaves the
        // single one that existed before the answer.
        EXPECT_EQ(Trackers().size(), c.accept ? 4u : 1u);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace GameCode::Bootstrap::Testing
