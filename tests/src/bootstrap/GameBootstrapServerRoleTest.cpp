// The dedicated-server role: the forced code version, a missing answer or host, and retries without
// a dialog.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "engine/core/Log.h"
#include "engine/host/DedicatedServerHostTransport.h"
#include "engine/host/HostBridge.h"

namespace GameCode::Bootstrap::Testing {
namespace {

// Runs the server start once per case up to its first catalogue request. The forced number ends in
// 1671 while the configuration route answers 1700, so the catalogue name asked for tells which
// source supplied the version: 103501671 for the variable, 103501700 for the answer.
TEST_F(GameBootstrapStartupTest, ServerForceCodeVersionSkipsOrMakesOneConfigurationRequest) {
    struct Case {
        const char* name;
        // Nullopt leaves the variable unset.
        std::optional<const char*> force;
        const char* online;
        std::size_t requests;
        const char* catalogue;
        // Nullopt means that no line with the forced-version prefix may appear at all.
        std::optional<std::string> forcedLine;
    };
    // One plus sign and surrounding white space are accepted, a second plus or a plus alone is
    // not. "0" is the odd case: it parses, so the forced line is logged, yet it does not count as
    // a version and the configuration request is still made.
    const Case cases[] = {
        {"Forced", "103501671", "false", 0, "/catalog_dev_103501671.hash", "强制开启CodeVersion = 103501671 的服务器"},
        {"ForcedOnlineServer", "103501671", "true", 0, "/catalog_103501671.hash",
         "强制开启CodeVersion = 103501671 的服务器"},
        {"ForcedWithAPlus", "+103501671", "false", 0, "/catalog_dev_103501671.hash",
         "强制开启CodeVersion = 103501671 的服务器"},
        {"ForcedInWhiteSpaceOfEveryKind", " \t\n\v\f\r103501671\r\f\v\n\t ", "false", 0, "/catalog_dev_103501671.hash",
         "强制开启CodeVersion = 103501671 的服务器"},
        {"TwoPluses", "++103501671", "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
        {"PlusAlone", " + ", "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
        {"Zero", "0", "false", 1, "/catalog_dev_103501700.hash", "强制开启CodeVersion = 0 的服务器"},
        {"NotANumber", "abc", "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
        {"Unset", std::nullopt, "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        if (c.force) ::setenv("ForceCodeVersion", *c.force, 1);
        ContentOptions options;
        // No catalogue for 103501700 is published, so the cases that fall back to the answer can
        // be followed only as far as the request for it.
        options.catalogs = {kDevCatalog, "catalog_103501671"};
        Publish(options);
        ::setenv("ServiceEndpoint", server_->BaseUrl().c_str(), 1);
        ::setenv("ServiceAppId", "tormavel", 1);
        ::setenv("ServiceIsOnline", c.online, 1);
        // Needs the server from Publish, because the host takes its service address from there.
        StartHost();
        // Replaces the default answer before the first frame is stepped. The extra fields give the
        // EnterFJWServer check below something to catch: the server must take the code version and
        // ignore the rest.
        config_.Set(R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1700,"showDownload":1,"toJun":1}})");
        GameBootstrap& bootstrap = LoadStartupScene(true);
        // The catalogue is requested only once the version is settled, so the number of
        // configuration requests can be compared from here on.
        ASSERT_TRUE(StepUntil([&] { return Requested(c.catalogue) > 0; })) << Lines(capture);
        EXPECT_EQ(PostRequests(), c.requests);
        EXPECT_EQ(capture.AnyContains("强制开启CodeVersion"), c.forcedLine.has_value());
        if (c.forcedLine) {
            EXPECT_TRUE(capture.Contains(LogLevel::Info, *c.forcedLine));
        }
        // The conversion to std::string makes this a comparison of text; two plain char pointers
        // would be compared by address. This case alone runs on to the end of the start-up.
        if (std::string(c.name) == "Forced") {
            EXPECT_TRUE(capture.Contains(LogLevel::Info, "需要更新代码, 当前代码版本 1671"));
            ASSERT_TRUE(Finished(bootstrap));
            EXPECT_TRUE(bootstrap.StartupCompleted());
            EXPECT_TRUE(GameCorePublicAccess::AsServer());
            EXPECT_TRUE(capture.Contains(LogLevel::Info, "[GameCode] Server ready"));
            EXPECT_TRUE(bootstrap.bootstrapUI->ActiveSelf()) << "the server keeps its (unseen) screen";
            EXPECT_TRUE(Trackers().empty());
        }
        EXPECT_FALSE(GameCorePublicAccess::EnterFJWServer) << "the server reads only the code version";
        EXPECT_FALSE(bootstrap.IsDialogShowing());
        // Gives the next case a fresh world, environment and host, so PostRequests counts from
        // zero again. The framework's own SetUp and TearDown enclose the loop, which keeps the
        // calls paired. The bootstrap reference must not be used after this.
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, ServerWithoutAnAnswerLogsTheFailureAndGoesOn) {
    Engine::LogCapture capture;
    Publish();
    ::setenv("ServiceEndpoint", server_->BaseUrl().c_str(), 1);
    ::setenv("ServiceAppId", "tormavel", 1);
    ::setenv("ServiceIsOnline", "false", 1);
    // The answer is held back for a million frames, so the wait limit set below runs out first.
    StartHost(1'000'000);
    GameBootstrap& bootstrap = LoadStartupScene(true);
    // LoadStartupScene has just set 600 s, so the shorter limit has to be assigned after it and
    // before the first step.
    bootstrap.configWaitSeconds = 15.0f;
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "获取版本失败"));
    EXPECT_GE(Engine::Time::RealtimeSinceStartup(), 15.0);
    EXPECT_TRUE(CoreServicesExist(true)) << "on the server only the pool life manager is warmed";
}

TEST_F(GameBootstrapStartupTest, ServerWithoutAHostLogsTheFailedRequestAtOnceAndGoesOn) {
    Engine::LogCapture capture;
    Publish();
    ::setenv("ServiceEndpoint", server_->BaseUrl().c_str(), 1);
    ::setenv("ServiceAppId", "tormavel", 1);
    ::setenv("ServiceIsOnline", "false", 1);
    // Installed directly instead of through StartHost, so host_ stays null. Helpers that read the
    // host's calls, such as PostRequests, cannot be used here; the requests are counted at the
    // configuration route instead.
    Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>(
        Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName))));
    GameBootstrap& bootstrap = LoadStartupScene(true);
    // Puts back the normal limit in place of the fixture's 600 s, so that an answer within half a
    // second is clearly distinct from a time-out.
    bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
    ASSERT_TRUE(StepUntil([&] { return capture.Contains(LogLevel::Error, "获取版本失败"); })) << Lines(capture);
    // The answer comes in the frames right after the question, not at the 15 s limit.
    EXPECT_LT(Engine::Time::RealtimeSinceStartup(), 0.5);
    EXPECT_TRUE(capture.Contains(LogLevel::Error,
                                 "On PostRequest 失败 errNo:-1 errStr:no host application on the dedicated server"));
    // This line would mean that the wait had run out, whereas here the request itself must report
    // the failure.
    EXPECT_FALSE(capture.AnyContains("Configuration request got no answer"));
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted()) << Lines(capture);
    EXPECT_EQ(config_.Count(), 0u) << "no host performed the request";
}

// Expects three failures about five seconds apart: the size check fails once, its retry passes,
// and then two downloads fail before the third succeeds.
TEST_F(GameBootstrapStartupTest, ServerRetriesAFailedSizeCheckAndAFailedDownloadEveryFiveSecondsWithoutADialog) {
    ::setenv("ForceCodeVersion", "103501671", 1);
    Publish(WithGatedEntry());
    StartHost();
    // Each failure line with the loop's clock when it was written.
    std::vector<std::pair<std::string, double>> failures;
    // The listener refers to the local failures list, so it is removed before the first ASSERT,
    // which could otherwise leave the test with the listener still registered.
    const std::uint64_t listener = Engine::Log::AddListener([&](LogLevel level, std::string_view text) {
        // The shared prefix matches both the size check and the download failure lines.
        if (level == LogLevel::Error && text.starts_with("[Bootstrap] 资源")) {
            failures.emplace_back(std::string(text), Engine::Time::RealtimeSinceStartup());
        }
    });
    Engine::AssetTestControls& controls = Engine::Assets::TestControls();
    controls.FailKey("server", "size check down");
    GameBootstrap& bootstrap = LoadStartupScene(true);
    bool dialogSeen = false;
    const bool finished = StepUntil([&] { return bootstrap.StartupEnded(); }, [&] {
        dialogSeen = dialogSeen || bootstrap.IsDialogShowing();
        // Reset empties the failing keys, so this branch is taken once. Without the second
        // condition each further frame with one failure would arm two more download failures.
        if (failures.size() == 1 && !controls.FailingKeys().empty()) {
            controls.Reset();  // the size check passes from now on, the next two downloads fail
            controls.FailNextDownloads(2);
        }
    });
    Engine::Log::RemoveListener(listener);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_FALSE(dialogSeen);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].first, "[Bootstrap] 资源检查失败: size check down");
    for (std::size_t i = 1; i < failures.size(); ++i) {
        EXPECT_TRUE(failures[i].first.starts_with("[Bootstrap] 资源下载失败: ")) << failures[i].first;
        EXPECT_NE(failures[i].first.find(Engine::AssetTestControls::kInjectedDownloadFailure), std::string::npos);
        // The loop's clock is compared, not real time. The 0.2 s of slack allows for the frames
        // between the end of the wait and the next failure.
        const double waited = failures[i].second - failures[i - 1].second;
        EXPECT_GE(waited, 5.0) << i;
        EXPECT_LT(waited, 5.2) << i;
    }
}

}  // namespace
}  // namespace GameCode::Bootstrap::Testing
