// The version check: the service's answers, the missing answer, the kicked login, the code version
// and what the feed build does after its dialogs.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <gtest/gtest.h>

namespace GameCode::Bootstrap::Testing {
namespace {

TEST_F(GameBootstrapStartupTest, VersionCheckAnswersDecideWhatFollows) {
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* title;           ///< dialog shown after the first question, or none
        const char* messageTail;     ///< the dialog message after its fixed part
        std::vector<std::string> lines;
        std::vector<Tracker> trackers;
    };
    const std::string networkHead = "<align=\"center\">无法获取版本信息，请检查网络连接后重试。\n\n错误信息：";
    const std::vector<Case> cases = {
        {"HostErrNo",
         [this] { host_->ScriptPostAnswer({.errNo = 5, .errstr = "host down", .data = std::nullopt}); }, "网络错误", "连接失败",
         {"On PostRequest 失败 errNo:5 errStr:host down",
          "[Bootstrap] Version check failed: the post request failed (errNo 5: host down)"},
         {}},
        {"ServiceErrNo", [this] { config_.Set(R"({"errNo":3,"errstr":"维护中"})"); }, "网络错误", "维护中",
         {"[Bootstrap] Version check failed: 维护中"},
         {}},
        {"SuccessWithoutData", [this] { config_.Set(R"({"errNo":0})"); }, "网络错误", "连接失败",
         {"[Bootstrap] Version check failed: an answer without data"},
         {}},
        {"NotAvailable", [this] { config_.Set(R"({"errNo":0,"data":{"avaiable":false}})"); }, " ",
         "没有可用更新资源，请重试或前往商店下载。",
         {"[Bootstrap] Server not available"},
         {{"K41_001", "itemId", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        GameBootstrap& bootstrap = StartClient();
        bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
        c.script();
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); })) << Lines(capture);
        EXPECT_EQ(bootstrap.dialogTitle->GetText(), c.title);
        const std::string head = std::string(c.title) == " " ? "<align=\"center\">" : networkHead;
        EXPECT_EQ(bootstrap.dialogMessage->GetText(), head + c.messageTail);
        // Whole lines: the failed-check line always names its reason.
        for (const std::string& line : c.lines) EXPECT_TRUE(capture.Contains(LogLevel::Error, line)) << line;
        EXPECT_EQ(Trackers(), c.trackers);
        if (std::string(c.title) == " ") {
            const Json alert = Json::parse(host_->Calls("NativeLog").at(0)["params"].get<std::string>());
            EXPECT_EQ(alert["tag"], "Vorga");
            EXPECT_EQ(alert["level"], "ALERT");
            EXPECT_EQ(alert["message"], "Failed check version... Application version = 2.3.4 ... Big version = 1035");
        }

        // Retry asks again; the service now lets the start-up go on.
        const std::size_t asked = PostRequests();
        host_->SetAnswerDelayFrames(0);
        config_.Set(kDefaultConfig);
        Click(bootstrap.dialogRetryButton);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_TRUE(bootstrap.StartupCompleted());
        EXPECT_EQ(PostRequests(), asked + 1);
        EXPECT_FALSE(Engine::Application::IsQuitRequested());
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, UnansweredQuestionEndsInTheNetworkErrorDialogAfterTheLimit) {
    Engine::LogCapture capture;
    autoLogin_ = false;
    GameBootstrap& bootstrap = StartClient();
    bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
    ASSERT_TRUE(StepUntil([&] { return host_->OpenPages() > 0; }));  // the login page waits
    host_->Login(User());
    host_->SetAnswerDelayFrames(1'000'000);  // the login goes through, later answers never do
    ASSERT_TRUE(StepUntil([&] { return PostRequests() == 1; }));
    const double asked = Engine::Time::RealtimeSinceStartup();
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); })) << Lines(capture);
    EXPECT_NEAR(Engine::Time::RealtimeSinceStartup() - asked, 15.0, 0.1);
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "网络错误");
    EXPECT_EQ(bootstrap.dialogMessage->GetText(),
              "<align=\"center\">无法获取版本信息，请检查网络连接后重试。\n\n错误信息：连接失败");
    EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "关闭应用");
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Bootstrap] Configuration request got no answer within 15 s"));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Bootstrap] Version check failed: no answer within 15 s"));

    Click(bootstrap.dialogExitButton);  // not the feed build: leaving quits
    StepFrames(2);
    EXPECT_TRUE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), GameBootstrap::kLeaveExitCode);
    EXPECT_TRUE(bootstrap.StartupEnded());
    EXPECT_EQ(PostRequests(), 1u);
}

// A kicked login shows no dialog. The start-up waits until a login brings a different token and
// then asks again by itself.
TEST_F(GameBootstrapStartupTest, KickedAnswerWaitsForADifferentLoginThenAsksAgain) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    // The service keeps giving this answer until it is changed below, so a premature second
    // question would be counted.
    config_.Set(R"({"errNo":2000,"errstr":"elsewhere"})");
    ASSERT_TRUE(StepUntil([&] { return config_.Count() == 1; }));
    StepSeconds(5.0);
    host_->Login(Json{{"uid", "u1"}, {"fjwuss", kToken}});  // the same token changes nothing
    StepSeconds(5.0);
    EXPECT_EQ(PostRequests(), 1u);
    EXPECT_FALSE(bootstrap.IsDialogShowing());

    // Changed before the new login, because that login triggers the next question.
    config_.Set(kDefaultConfig);
    host_->Login(Json{{"uid", "u1"}, {"fjwuss", "token-two"}});
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(PostRequests(), 2u);
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "检测到用户重新登录了"));
    // Neither the old nor the new token may appear in a log line, although the change of login is
    // logged.
    for (const std::string& line : capture.Texts()) {
        EXPECT_EQ(line.find("token-two"), std::string::npos) << line;
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
}

// The wait for a new login has its own limit of 120 s. When it runs out, the player gets the
// network error dialog with the service's text, and no second question is sent.
TEST_F(GameBootstrapStartupTest, KickedAnswerWithoutANewLoginEndsInTheNetworkErrorDialogAfterItsOwnLimit) {
    GameBootstrap& bootstrap = StartClient();
    bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
    EXPECT_EQ(bootstrap.reLoginWaitSeconds, 120.0f);
    config_.Set(R"({"errNo":2000,"errstr":"elsewhere"})");
    ASSERT_TRUE(StepUntil([&] { return config_.Count() == 1; }));
    // The request's 15 s limit does not cut short the wait for a person to log in again.
    StepSeconds(119.5);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    // 119.5 s and then 120.5 s bracket the limit with half a second on either side.
    StepSeconds(1.0);
    ASSERT_TRUE(bootstrap.IsDialogShowing());
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "网络错误");
    EXPECT_TRUE(bootstrap.dialogMessage->GetText().ends_with("错误信息：elsewhere"));
    EXPECT_EQ(PostRequests(), 1u);
}

TEST_F(GameBootstrapStartupTest, AnUnreadableLoginEndsInTheNetworkErrorDialogAndRetryAsksTheHostAgain) {
    Engine::LogCapture capture;
    autoLogin_ = false;
    GameBootstrap& bootstrap = StartClient();
    ASSERT_TRUE(StepUntil([&] { return host_->OpenPages() > 0; }));
    host_->Send("OnLoginCallback", "{not json");
    StepSeconds(bootstrap.reLoginWaitSeconds - 0.5);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    StepSeconds(1.0);
    ASSERT_TRUE(bootstrap.IsDialogShowing()) << Lines(capture);
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "网络错误");
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Bootstrap] Version check failed: no usable login from the host within 120 s"));
    EXPECT_EQ(PostRequests(), 0u);

    const int pagesBefore = host_->OpenPages();
    Click(bootstrap.dialogRetryButton);
    ASSERT_TRUE(StepUntil([&] { return host_->OpenPages() > pagesBefore; })) << "retry asks for the login again";
    host_->Login(User());
    ASSERT_TRUE(Finished(bootstrap)) << Lines(capture);
    EXPECT_TRUE(bootstrap.StartupCompleted());
}

TEST_F(GameBootstrapStartupTest, LeavingAfterAMissingLoginQuitsWithTheLeaveCode) {
    autoLogin_ = false;
    GameBootstrap& bootstrap = StartClient();
    ASSERT_TRUE(StepUntil([&] { return host_->OpenPages() > 0; }));
    StepSeconds(bootstrap.reLoginWaitSeconds + 0.5);
    ASSERT_TRUE(bootstrap.IsDialogShowing());
    Click(bootstrap.dialogExitButton);
    StepFrames(2);
    EXPECT_TRUE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), GameBootstrap::kLeaveExitCode);
    EXPECT_TRUE(bootstrap.StartupEnded());
}

// The service's code version becomes the last five digits of the catalogue number. A missing
// version counts as 0 and gives 103500000. An update is logged when the number differs from the
// built-in 1671.
TEST_F(GameBootstrapStartupTest, CodeVersionFromTheServiceNamesTheCatalogue) {
    struct Case {
        const char* name;
        const char* data;
        const char* catalogue;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"Missing", R"({"avaiable":true})", "/catalog_dev_103500000.hash", "Need update... 103500000"},
        {"Current", R"({"avaiable":true,"vorgaCodeVersion":1671})", "/catalog_dev_103501671.hash", std::nullopt},
        {"Other", R"({"avaiable":true,"vorgaCodeVersion":1700})", "/catalog_dev_103501700.hash",
         "Need update... 103501700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        GameBootstrap& bootstrap = StartClient();
        config_.Set(std::string(R"({"errNo":0,"data":)") + c.data + "}");
        // Stops at the first request for the hash file; the name is all that is tested, so the
        // start-up is not run to its end.
        ASSERT_TRUE(StepUntil([&] { return Requested(c.catalogue) > 0; })) << Lines(capture);
        // The prefix /catalog_dev_ has 13 characters, so the nine after it are the version number,
        // for example 103501700. The tracker must already have been sent when the catalogue is
        // requested.
        EXPECT_EQ(Trackers().front(), (Tracker{"K41_001", "itemId", std::string(c.catalogue).substr(13, 9)}));
        EXPECT_EQ(capture.AnyContains("Need update... "), c.line.has_value());
        if (c.line) {
            EXPECT_TRUE(capture.Contains(LogLevel::Info, *c.line));
        }
        (void)bootstrap;
        TearDown();
        SetUp();
    }
}

// In the feed build the exit button opens the video feed page and does not quit. The start-up goes
// on behind it and asks again after two seconds.
TEST_F(GameBootstrapStartupTest, FeedBuildLeavesTheNetworkErrorForTheVideoFeedAndAsksAgainAfterTwoSeconds) {
    Engine::Application::SetIdentifier("com.tormavel.study.app");
    GameBootstrap& bootstrap = StartClient();
    // Applies to one question; the next is answered by the service, which lets the start-up
    // complete.
    host_->ScriptPostAnswer({.errNo = 9, .errstr = "offline", .data = std::nullopt});
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    Click(bootstrap.dialogExitButton);
    StepFrames(2);
    EXPECT_EQ(host_->Calls("openNativePage").back()["params"], "app://na/videofeed");
    // Together with the two frames above this stays just below two seconds, so a second question
    // here would be too early.
    StepSeconds(1.8);
    EXPECT_EQ(PostRequests(), 1u);
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(PostRequests(), 2u);
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
}

// After the not-available dialog both buttons lead to a new question half a second later. Leaving
// differs just in opening the video feed page first.
TEST_F(GameBootstrapStartupTest, FeedBuildAsksAgainHalfASecondAfterTheNotAvailableDialog) {
    struct Case {
        const char* name;
        bool leave;  // the exit button, which first opens the video feed page
    };
    for (const Case c : {Case{"Retry", false}, Case{"Exit", true}}) {
        SCOPED_TRACE(c.name);
        Engine::Application::SetIdentifier("com.tormavel.study");
        GameBootstrap& bootstrap = StartClient();
        config_.Set(R"({"errNo":0,"data":{"avaiable":false}})");
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
        EXPECT_EQ(bootstrap.dialogTitle->GetText(), " ");
        EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "退出");
        // The login page has been opened through the same call, so the count before the click is
        // the base for comparison.
        const std::size_t pages = host_->Calls("openNativePage").size();
        // Set before the click so that the repeated question finds an available service.
        config_.Set(kDefaultConfig);
        Click(c.leave ? bootstrap.dialogExitButton : bootstrap.dialogRetryButton);
        EXPECT_FALSE(bootstrap.IsDialogShowing());
        const auto opened = host_->Calls("openNativePage");
        // Checked without stepping a frame, so the page has to open within the click itself. It is
        // an ASSERT because back() below needs an entry.
        ASSERT_EQ(opened.size(), pages + (c.leave ? 1 : 0));
        if (c.leave) {
            EXPECT_EQ(opened.back()["params"], "app://na/videofeed");
        }
        StepSeconds(0.45);
        EXPECT_EQ(PostRequests(), 1u) << "not asked again before half a second";
        // The total is now 0.60 s. With the check at 0.45 s it brackets the half second from both
        // sides.
        StepSeconds(0.15);
        EXPECT_EQ(PostRequests(), 2u);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_TRUE(bootstrap.StartupCompleted());
        EXPECT_FALSE(Engine::Application::IsQuitRequested());
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace GameCode::Bootstrap::Testing
