#include "src/core/access/GameLaunchParameterSingleton.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Messages.h"
#include "engine/core/Preferences.h"
#include "engine/crash/CrashReporter.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/fjwsdk/FJWSDK.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"
#include "tests/support/EngineFixture.h"

namespace {

using GameCode::Core::GameCorePublicAccess;
using GameCode::Core::GameLaunchParameterSingleton;
using Engine::LogLevel;
namespace fs = std::filesystem;

constexpr std::string_view kKey = "sk-LAUNCH-7f3a19";
const std::string kLinkPreference(GameLaunchParameterSingleton::kLinkOpenAppPreference);
const std::string kCommonPreference(GameLaunchParameterSingleton::kCommonParamsPreference);

// Puts the key into a payload written with "KEY" in its place.
std::string WithKey(std::string text) {
    for (std::size_t at = text.find("KEY"); at != std::string::npos; at = text.find("KEY", at)) {
        text.replace(at, 3, kKey);
    }
    return text;
}

std::string AppliedLine(const std::string& payload, const std::string& rest) {
    return "OnLaunchParamRetrived = " + payload + " && " + rest;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GameLaunchParameterSingletonTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::HostBridge::Install(transport_);
        GameCorePublicAccess::ResetForTests();
        VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
        savedIdentifier_ = Engine::Application::Identifier();
        Engine::Application::SetIdentifier("com.example.game");
        FJWSDK::nextPostRequestAPPID() = "unset";
    }

    void TearDown() override {
        ExpectKeyNowhere();
        Engine::CrashReporter::ResetForTests();
        EngineFixture::TearDown();
        Engine::HostBridge::Install(nullptr);
        GameCorePublicAccess::ResetForTests();
        Engine::Application::SetIdentifier(savedIdentifier_);
    }

    GameLaunchParameterSingleton& WarmUp() {
        GameLaunchParameterSingleton* launch = GameLaunchParameterSingleton::Warmup().GetResultBlocking(10);
        if (launch == nullptr) throw std::logic_error("the launch parameters were refused");
        return *launch;
    }

    /// The host answers with this method; the SDK replays it in the next frame's late update.
    static void HostAnswers(std::string_view method, const std::string& payload) {
        Engine::Messages::Send(FJWSDK::kObjectName, method, payload);
        StepFrames(1);
    }

    void ExpectKeyNowhere() {
        for (const Engine::LogLine& line : capture_.Lines()) {
            if (skipSdkLines_ && line.text.starts_with(FJWSDK::kLogTag)) continue;
            EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
        }
        if (keyMayBeStored_ || !fs::exists(TestFolder())) return;
        for (const auto& entry : fs::recursive_directory_iterator(TestFolder())) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(ReadFile(entry.path()).find(kKey), std::string::npos) << entry.path();
        }
    }

    std::shared_ptr<Engine::RecordingHostTransport> transport_ = std::make_shared<Engine::RecordingHostTransport>();
    Engine::LogCapture capture_;
    std::string savedIdentifier_;
    /// The SDK's receipt line masks the key member only; a key elsewhere in a block is its to mask.
    bool skipSdkLines_ = false;
    bool keyMayBeStored_ = false;
};

TEST_F(GameLaunchParameterSingletonTest, WarmUpAsksTheHostOnceAndDoesNotWaitForTheAnswer) {
    GameLaunchParameterSingleton& launch = WarmUp();
    EXPECT_EQ(transport_->Arguments(),
              (std::vector<std::string>{
                  R"({"func":"RetriveAndClearLaunchParams","params":"{}","callback":"OnLaunchParamRetrived"})"}));
    EXPECT_EQ(launch.entryLevel, 0);
    EXPECT_EQ(launch.pushParagram, std::optional<std::string>(""));
    EXPECT_EQ(launch.commonParams, "");
    EXPECT_EQ(launch.linkOpenApp, "");
    EXPECT_FALSE(Engine::CrashReporter::IsStarted());
    EXPECT_FALSE(Engine::Preferences::HasKey(kLinkPreference));
}

struct BlockCase {
    const char* name;
    std::string payload;
    std::string logged;  // the payload as the applied line must show it
    std::string rest;    // the applied line after the payload
    std::uint8_t entryLevel;
    bool online;
    std::optional<std::string> pushParagram;
    std::string commonParams;
    std::string linkOpenApp;
    std::string storedCommonParams;
};

TEST_F(GameLaunchParameterSingletonTest, EachBlockIsAppliedAndItsTextsSaved) {
    const std::string full = R"("userId":"u1","deviceId":"d1","crashAppId":"app1","crashAppKey":"KEY")";
    const std::string masked = R"("userId":"u1","deviceId":"d1","crashAppId":"app1","crashAppKey":"***")";
    const std::string texts = R"("pushParagram":"p","commonParams":"c","linkOpenApp":"l")";
    const std::vector<BlockCase> cases = {
        {"plaza, online", WithKey(R"({"jumpTo":"plaza","isOnline":1,)" + full + "," + texts + "}"),
         R"({"jumpTo":"plaza","isOnline":1,)" + masked + "," + texts + "}",
         "jumpTo=plaza && isOnline=1  pushParagram:p commonParams:c  linkOpenApp:l", 1, true, "p", "c", "l", "c"},
        {"plaza in other letter case", WithKey(R"({"jumpTo":"Plaza","isOnline":1,)" + full + "," + texts + "}"),
         R"({"jumpTo":"Plaza","isOnline":1,)" + masked + "," + texts + "}",
         "jumpTo=Plaza && isOnline=1  pushParagram:p commonParams:c  linkOpenApp:l", 0, true, "p", "c", "l", "c"},
        {"isOnline 2 is internal", WithKey(R"({"jumpTo":"plaza","isOnline":2,)" + full + "," + texts + "}"),
         R"({"jumpTo":"plaza","isOnline":2,)" + masked + "," + texts + "}",
         "jumpTo=plaza && isOnline=2  pushParagram:p commonParams:c  linkOpenApp:l", 1, false, "p", "c", "l", "c"},
        {"texts and isOnline missing", WithKey(R"({"jumpTo":"plaza",)" + full + "}"),
         R"({"jumpTo":"plaza",)" + masked + "}", "jumpTo=plaza && isOnline=0  pushParagram: commonParams:  linkOpenApp:",
         1, false, std::nullopt, "", "", ""},
        {"unknown keys ignored",
         WithKey(R"({"extra":{"deep":[1,2]},"jumpTo":"plaza","isOnline":1,)" + full + "," + texts + "}"),
         R"({"extra":{"deep":[1,2]},"jumpTo":"plaza","isOnline":1,)" + masked + "," + texts + "}",
         "jumpTo=plaza && isOnline=1  pushParagram:p commonParams:c  linkOpenApp:l", 1, true, "p", "c", "l", "c"},
    };
    GameLaunchParameterSingleton& launch = WarmUp();
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.Clear();
        HostAnswers("OnLaunchParamRetrived", c.payload);
        EXPECT_TRUE(capture_.Contains(LogLevel::Info, AppliedLine(c.logged, c.rest)));
        EXPECT_TRUE(capture_.Contains(LogLevel::Info, c.online ? "外网环境" : "内网环境"));
        EXPECT_EQ(GameCorePublicAccess::IsOnline, c.online);
        EXPECT_EQ(launch.entryLevel, c.entryLevel);
        EXPECT_EQ(launch.pushParagram, c.pushParagram);
        EXPECT_EQ(launch.commonParams, c.commonParams);
        EXPECT_EQ(launch.linkOpenApp, c.linkOpenApp);
        // What is stored must also be what a fresh read of the file gives.
        Engine::Preferences::Reload();
        EXPECT_EQ(Engine::Preferences::GetString(kLinkPreference, "absent"), c.linkOpenApp);
        EXPECT_EQ(Engine::Preferences::GetString(kCommonPreference, "absent"), c.storedCommonParams);
    }
}

struct KeyInTextCase {
    const char* name;
    std::string payload;
    std::string appliedLine;
    std::string commonParams;  // kept and stored exactly as received
    std::string linkOpenApp;
};

TEST_F(GameLaunchParameterSingletonTest, KeyInsideATextIsMaskedInTheLineOnlyWhenItIsLongEnough) {
    skipSdkLines_ = true;
    // The texts are the host's own and are stored as received, key or not.
    keyMayBeStored_ = true;
    const std::vector<KeyInTextCase> cases = {
        {"long key: masked wherever it stands in the line",
         WithKey(R"({"crashAppId":"app1","crashAppKey":"KEY","commonParams":"t=KEY","linkOpenApp":"KEY"})"),
         AppliedLine(R"({"crashAppId":"app1","crashAppKey":"***","commonParams":"t=***","linkOpenApp":"***"})",
                     "jumpTo= && isOnline=0  pushParagram: commonParams:t=***  linkOpenApp:***"),
         WithKey("t=KEY"), std::string(kKey)},
        {"short key: only its own member is masked",
         R"({"crashAppId":"app1","crashAppKey":"e","commonParams":"type=free","linkOpenApp":"e"})",
         AppliedLine(R"({"crashAppId":"app1","crashAppKey":"***","commonParams":"type=free","linkOpenApp":"e"})",
                     "jumpTo= && isOnline=0  pushParagram: commonParams:type=free  linkOpenApp:e"),
         "type=free", "e"},
        {"seven characters are still short",
         R"({"crashAppId":"app1","crashAppKey":"abcdefg","commonParams":"x=abcdefg"})",
         AppliedLine(R"({"crashAppId":"app1","crashAppKey":"***","commonParams":"x=abcdefg"})",
                     "jumpTo= && isOnline=0  pushParagram: commonParams:x=abcdefg  linkOpenApp:"),
         "x=abcdefg", ""},
        {"eight characters are masked everywhere",
         R"({"crashAppId":"app1","crashAppKey":"abcdefgh","commonParams":"x=abcdefgh"})",
         AppliedLine(R"({"crashAppId":"app1","crashAppKey":"***","commonParams":"x=***"})",
                     "jumpTo= && isOnline=0  pushParagram: commonParams:x=***  linkOpenApp:"),
         "x=abcdefgh", ""},
    };
    GameLaunchParameterSingleton& launch = WarmUp();
    for (const KeyInTextCase& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.Clear();
        HostAnswers("OnLaunchParamRetrived", c.payload);
        EXPECT_TRUE(capture_.Contains(LogLevel::Info, c.appliedLine)) << ::testing::PrintToString(capture_.Texts(LogLevel::Info));
        // The downloaded code hands the texts back to the host as received.
        EXPECT_EQ(launch.commonParams, c.commonParams);
        EXPECT_EQ(launch.linkOpenApp, c.linkOpenApp);
        Engine::Preferences::Reload();
        EXPECT_EQ(Engine::Preferences::GetString(kCommonPreference), c.commonParams);
        EXPECT_EQ(Engine::Preferences::GetString(kLinkPreference), c.linkOpenApp);
    }
}

TEST_F(GameLaunchParameterSingletonTest, BlockStepsRunInTheirOrder) {
    GameLaunchParameterSingleton& launch = WarmUp();
    launch.commonParams = "old";
    // What each step's line finds done: the applied line comes before every change, the online
    // line after the entry level, the crash reporter's line after the post-request app id and
    // before the texts are kept and saved.
    std::vector<std::string> seen;
    const std::uint64_t listener = Engine::Log::AddListener([&](LogLevel, std::string_view text) {
        const std::string state = fmt::format(
            "entry={} online={} appId={} texts={} saved={}", launch.entryLevel, GameCorePublicAccess::IsOnline,
            FJWSDK::nextPostRequestAPPID(), launch.commonParams, Engine::Preferences::HasKey(kCommonPreference));
        if (text.starts_with("OnLaunchParamRetrived = ")) seen.push_back("applied: " + state);
        if (text == "外网环境") seen.push_back("online: " + state);
        if (text.starts_with("[CrashReporter] 初始化")) seen.push_back("crash: " + state);
    });
    HostAnswers("OnLaunchParamRetrived",
                WithKey(R"({"jumpTo":"plaza","isOnline":1,"userId":"u1","crashAppId":"app1","crashAppKey":"KEY",)"
                        R"("commonParams":"c"})"));
    Engine::Log::RemoveListener(listener);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "applied: entry=0 online=false appId=unset texts=old saved=false",
                        "online: entry=1 online=true appId=unset texts=old saved=false",
                        "crash: entry=1 online=true appId=tormalinde texts=old saved=false",
                    }));
    EXPECT_EQ(launch.commonParams, "c");
    EXPECT_TRUE(Engine::Preferences::HasKey(kCommonPreference));
}

TEST_F(GameLaunchParameterSingletonTest, RepeatedBlockRestartsTheCrashReporter) {
    WarmUp();
    HostAnswers("OnLaunchParamRetrived",
                WithKey(R"({"userId":"u1","deviceId":"d1","crashAppId":"app1","crashAppKey":"KEY"})"));
    HostAnswers("OnLaunchParamRetrived",
                WithKey(R"({"userId":"u2","deviceId":"d2","crashAppId":"app2","crashAppKey":"KEY","commonParams":"c2"})"));
    HostAnswers("OnLaunchParamRetrived", R"({"userId":"u3","crashAppId":"app3","commonParams":"c3"})");
    std::vector<std::string> crashLines;
    for (const Engine::LogLine& line : capture_.Lines()) {
        if (line.text.starts_with("[CrashReporter] 初始化")) crashLines.push_back(line.text);
    }
    EXPECT_EQ(crashLines, (std::vector<std::string>{
                              "[CrashReporter] 初始化完成: uid:u1, deviceId:d1, appId:app1",
                              "[CrashReporter] 初始化完成: uid:u2, deviceId:d2, appId:app2",
                              "[CrashReporter] 初始化失败: crash reporter app key is empty uid:u3, deviceId:, appId:app3",
                          }));
    EXPECT_TRUE(Engine::CrashReporter::IsStarted()) << "a failed restart keeps the reporter as it was";
    Engine::Preferences::Reload();
    EXPECT_EQ(Engine::Preferences::GetString(kCommonPreference), "c3");
}

TEST_F(GameLaunchParameterSingletonTest, BlockStartsTheCrashReporter) {
    WarmUp();
    HostAnswers("OnLaunchParamRetrived",
                WithKey(R"({"userId":"u1","deviceId":"d1","crashAppId":"app1","crashAppKey":"KEY"})"));
    EXPECT_TRUE(capture_.Contains(LogLevel::Info, "[CrashReporter] 初始化完成: uid:u1, deviceId:d1, appId:app1"));
    EXPECT_TRUE(Engine::CrashReporter::IsStarted());
    EXPECT_EQ(Engine::CrashReporter::ReportFolder(), Engine::Application::DataFolder() / "crash_reports");
    EXPECT_EQ(Engine::CrashReporter::EnabledPlugins(),
              (std::vector<std::string>{"looper_metric", "looper_stack", "launch_metric", "memory_quantile",
                                        "activity_leak", "big_bitmap", "Android Crash", "Android ANR", "iOS Crash",
                                        "iOS FOOM"}));
    EXPECT_EQ(Engine::CrashReporter::AutoReportLevel(), LogLevel::Error);
}

struct FailedStartCase {
    const char* name;
    std::string payload;
    std::string errorLine;
};

TEST_F(GameLaunchParameterSingletonTest, FailedCrashReporterStillSavesTheTexts) {
    const std::vector<FailedStartCase> cases = {
        {"key missing", R"({"userId":"u1","deviceId":"d1","crashAppId":"app1","commonParams":"c","linkOpenApp":"l"})",
         "[CrashReporter] 初始化失败: crash reporter app key is empty uid:u1, deviceId:d1, appId:app1"},
        {"app id missing", WithKey(R"({"userId":"u1","crashAppKey":"KEY","commonParams":"c","linkOpenApp":"l"})"),
         "[CrashReporter] 初始化失败: crash reporter app id is empty uid:u1, deviceId:, appId:"},
    };
    for (const FailedStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::FrameLoop::ResetWorld();
        Engine::Preferences::DeleteAll();
        GameLaunchParameterSingleton& launch = WarmUp();
        capture_.Clear();
        HostAnswers("OnLaunchParamRetrived", c.payload);
        EXPECT_EQ(capture_.Texts(LogLevel::Error), std::vector<std::string>{c.errorLine});
        EXPECT_FALSE(Engine::CrashReporter::IsStarted());
        EXPECT_EQ(launch.commonParams, "c");
        EXPECT_EQ(launch.linkOpenApp, "l");
        Engine::Preferences::Reload();
        EXPECT_EQ(Engine::Preferences::GetString(kCommonPreference, "absent"), "c");
        EXPECT_EQ(Engine::Preferences::GetString(kLinkPreference, "absent"), "l");
    }
}

struct IgnoredCase {
    const char* name;
    std::string_view method;
    std::string payload;
};

TEST_F(GameLaunchParameterSingletonTest, OtherAnswersAndUnreadableBlocksChangeNothing) {
    // The other answers are logged by the SDK as received, so theirs carry no key.
    const std::string plaza = R"({"jumpTo":"plaza","isOnline":1,"commonParams":"c","linkOpenApp":"l"})";
    const std::vector<IgnoredCase> cases = {
        {"post request answer", "OnPostRequest", plaza},
        {"jump answer", "OnRequestJumpUI", plaza},
        {"extra callback", "OnFJWExtraCallback", plaza},
        {"not JSON", "OnLaunchParamRetrived", WithKey(R"({"jumpTo":"plaza","crashAppKey":"KEY",)")},
        {"JSON null", "OnLaunchParamRetrived", "null"},
        {"JSON array", "OnLaunchParamRetrived", WithKey(R"([{"crashAppKey":"KEY"}])")},
        {"isOnline as an object", "OnLaunchParamRetrived", WithKey(R"({"isOnline":{},"crashAppKey":"KEY"})")},
    };
    GameLaunchParameterSingleton& launch = WarmUp();
    for (const IgnoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        capture_.Clear();
        HostAnswers(c.method, c.payload);
        for (const std::string& text : capture_.Texts(LogLevel::Info)) {
            EXPECT_FALSE(text.starts_with("OnLaunchParamRetrived = ")) << text;
        }
        EXPECT_FALSE(GameCorePublicAccess::IsOnline);
        EXPECT_EQ(launch.entryLevel, 0);
        EXPECT_EQ(launch.pushParagram, std::optional<std::string>(""));
        EXPECT_EQ(launch.commonParams, "");
        EXPECT_FALSE(Engine::Preferences::HasKey(kCommonPreference));
        EXPECT_FALSE(Engine::CrashReporter::IsStarted());
    }
    // The SDK went on with its queue: a good block after them is applied.
    HostAnswers("OnLaunchParamRetrived", WithKey(R"({"jumpTo":"plaza","crashAppId":"a","crashAppKey":"KEY"})"));
    EXPECT_EQ(launch.entryLevel, 1);
}

struct AppIdCase {
    const char* name;
    const char* identifier;
    const char* appId;
};

TEST_F(GameLaunchParameterSingletonTest, BlockSetsThePostRequestAppIdOfTheBuild) {
    const std::vector<AppIdCase> cases = {
        {"feed build", "com.example.study", "tormavel"},
        {"other build", "com.example.game", "tormalinde"},
    };
    GameLaunchParameterSingleton& launch = WarmUp();
    (void)launch;
    for (const AppIdCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameCorePublicAccess::ResetForTests();
        Engine::Application::SetIdentifier(c.identifier);
        FJWSDK::nextPostRequestAPPID() = "unset";
        HostAnswers("OnLaunchParamRetrived", R"({"isOnline":1})");
        EXPECT_EQ(FJWSDK::nextPostRequestAPPID(), c.appId);
    }
}

TEST_F(GameLaunchParameterSingletonTest, DestroyedSingletonNoLongerListens) {
    GameLaunchParameterSingleton& launch = WarmUp();
    FJWSDK& sdk = FJWSDK::Instance();
    ASSERT_EQ(sdk.callbackSafe.Count(), 1u);
    Engine::Destroy(launch.Owner());
    StepFrames(1);
    EXPECT_TRUE(sdk.callbackSafe.Empty());
    capture_.Clear();
    HostAnswers("OnLaunchParamRetrived", R"({"isOnline":1})");
    EXPECT_FALSE(GameCorePublicAccess::IsOnline);
    EXPECT_FALSE(capture_.Contains(LogLevel::Info, "外网环境"));
}

}  // namespace
