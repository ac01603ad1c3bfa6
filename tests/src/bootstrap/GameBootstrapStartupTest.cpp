// The whole client start-up on the happy path and on a full cache, and the base objects it makes.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <gtest/gtest.h>

#include "engine/core/FrameLoop.h"
#include "engine/render/Camera.h"
#include "src/bootstrap/GameBootstrapHotCode.h"

namespace GameCode::Bootstrap::Testing {
namespace {

// StartClient returns before the start-up has run, and Finished steps frames until it ends. Ended
// and completed are asserted apart because a failed start-up also ends. Both are ASSERTs, since
// the checks below read results that exist only after a complete run.
TEST_F(GameBootstrapStartupTest, ClientDownloadsLoadsTheModulesConnectsAndHidesTheLoadingScreen) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    ASSERT_TRUE(Finished(bootstrap)) << Lines(capture);
    ASSERT_TRUE(bootstrap.StartupCompleted()) << Lines(capture);

    EXPECT_FALSE(bootstrap.bootstrapUI->ActiveSelf());
    EXPECT_EQ(bootstrap.hotCode->hotCodes.size(), 7u);
    EXPECT_FALSE(GameCorePublicAccess::AsServer());
    // Comparing the whole vector fixes order and number at once: an extra, missing or swapped host
    // call fails here.
    EXPECT_EQ(Funcs(), (std::vector<std::string>{"RetriveAndClearLaunchParams", "openNativePage", "PostRequest",
                                                 "trackerLog", "trackerLog", "trackerLog", "trackerLog"}));
    EXPECT_EQ(host_->Calls("openNativePage").front()["params"], "app://na/login");
    EXPECT_EQ(host_->Calls("openNativePage").front()["callback"], "OnLoginCallback");
    // The leading 1 belongs to the development environment and 1035 is the big version; an online
    // request would carry 21035.
    EXPECT_EQ(config_.Requests(), (std::vector<std::string>{R"({"os":"linux","vorgaVersion":"11035"})"}));
    // The item id joins the big version and the code version padded to five digits: 1035 * 100000
    // + 1671 = 103501671.
    EXPECT_EQ(Trackers(), (std::vector<Tracker>{{"K41_001", "itemId", "103501671"},
                                                {"K41_002", "resultId", "1"},
                                                {"K41_003_1_1", "itemId", "103501671"},
                                                {"K41_004_1_2", "itemId", "103501671"}}));
    EXPECT_EQ(Requested("/catalog_dev_103501671.json"), 1u);
    EXPECT_TRUE(capture.Contains(LogLevel::Info,
                                 "Replace url  11=> " + server_->BaseUrl() + "/catalog_dev_103501671.json"));
    // A size above zero shows that the cache really was empty. Without it the next check would
    // also accept a line announcing 0 bytes.
    EXPECT_GT(bootstrap.DownloadSize(), 0);
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "===NEED DOWNLOAD " + std::to_string(bootstrap.DownloadSize()) + " BYTES"));
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "[GameCode] Connected"));
    EXPECT_EQ(gameServer_->ServerConnections().size(), 1u);
    EXPECT_NE(Engine::Camera::Main(), nullptr) << "the camera template was instantiated";
    EXPECT_EQ(Engine::Application::TargetFrameRate(), 60);
    EXPECT_EQ(Engine::Application::SleepTimeout(), Engine::Application::kNeverSleep);
    EXPECT_TRUE(CoreServicesExist(false)) << "the entry's warm-up warms the core's services";
    // The streamed front() is evaluated only when the check fails, so it is not called on an empty
    // list.
    EXPECT_TRUE(capture.Texts(LogLevel::Exception).empty()) << capture.Texts(LogLevel::Exception).front();
    for (const std::string& line : capture.Texts()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << "the session token reached a log line: " << line;
    }
}

// Imitates a restart inside one process: world, assets and core state are reset while the cache
// folder on disk stays as the first start left it.
TEST_F(GameBootstrapStartupTest, SecondStartWithAFullCacheDownloadsNothing) {
    GameBootstrap& first = StartClient();
    ASSERT_TRUE(Finished(first) && first.StartupCompleted());
    const std::uint16_t port = gameServer_->ServerPort();  // the content's network manager names it
    Engine::FrameLoop::ResetWorld();
    Engine::Assets::Reset();
    GameCorePublicAccess::ResetForTests();
    Engine::Assets::Configure({.contentRoot = server_->BaseUrl(),
                               .catalogName = "catalog_0.json",
                               .publicKeyHex = key_.PublicKeyHex(),
                               .cacheFolder = TestFolder() / "cache"});
    // Must be the first run's port, because the cached content already names it and is not
    // downloaded again.
    StartGameServer(port);
    StartHost();
    // Drops the first start's requests, which included bundles, so that the loop at the end judges
    // the second start alone.
    server_->ClearRequestLog();
    Engine::LogCapture capture;

    GameBootstrap& second = LoadStartupScene(false);
    // Latched on each step, because isDownloading could go up and down again before the start-up
    // ends and its last value would hide that.
    bool everDownloading = false;
    ASSERT_TRUE(StepUntil([&] { return second.StartupEnded(); },
                          [&] { everDownloading = everDownloading || second.isDownloading; }));
    EXPECT_TRUE(second.StartupCompleted()) << Lines(capture);
    EXPECT_FALSE(everDownloading);
    // Result 0 stands where the first start reported 1, and the two K41_003 and K41_004 entries of
    // a download are absent.
    EXPECT_EQ(Trackers(), (std::vector<Tracker>{{"K41_001", "itemId", "103501671"}, {"K41_002", "resultId", "0"}}));
    EXPECT_FALSE(capture.AnyContains("===NEED DOWNLOAD"));
    // Requests for other files, such as the catalogue, are allowed; a bundle request means the
    // cache was not used.
    for (const std::string& path : server_->RequestedPaths()) {
        EXPECT_EQ(path.find(".bundle"), std::string::npos) << "downloaded " << path;
    }
}

// The failure is planted after StartClient returns but before any frame is stepped here, so it is
// in place when the start-up reaches the event system.
TEST_F(GameBootstrapStartupTest, EventSystemThatCannotBeMadeEndsTheStartUp) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    Engine::Assets::TestControls().FailKey("prefab/event_system", "no event system here");
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_FALSE(bootstrap.StartupCompleted());
    std::vector<std::string> failures = capture.Texts(LogLevel::Error);
    // Other errors may be logged as well. Filtering by prefix first lets the exact comparison
    // prove that this failure is reported once.
    std::erase_if(failures, [](const std::string& line) { return !line.starts_with("[Bootstrap] EventSystem"); });
    EXPECT_EQ(failures, std::vector<std::string>{"[Bootstrap] EventSystem instantiate failed: no event system here"});
    EXPECT_NE(Engine::Camera::Main(), nullptr) << "the objects before it were made";
    EXPECT_EQ(bootstrap.targetProgress, 0.0f) << "never reached the event system's step";
    EXPECT_FALSE(capture.AnyContains("[GameCode]")) << "no downloaded entry was called";
    EXPECT_TRUE(bootstrap.bootstrapUI->ActiveSelf()) << "the loading screen stays";
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
}

}  // namespace
}  // namespace GameCode::Bootstrap::Testing
