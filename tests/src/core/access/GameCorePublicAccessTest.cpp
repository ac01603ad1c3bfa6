#include "src/core/access/GameCorePublicAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"
#include "src/core/access/GameLaunchParameterSingleton.h"
#include "src/packages/singleton/VeltoSingleton.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"
#include "tests/support/EngineFixture.h"

namespace {

using GameCode::Core::GameCorePublicAccess;
using GameCode::Core::GameLaunchParameterSingleton;
using VorirUvazu::Singleton::VeltoSingletonSettings;
using Engine::LogLevel;
using Engine::LogLine;
using Environment = std::map<std::string, std::string>;

const std::vector<std::string> kServerVariables = {"ServiceEndpoint", "ServiceIsOnline", "ServiceAppId",
                                                   "ServiceIsGray",   "ServerVC",        "RoomType"};

const LogLine kNoEndpoint{LogLevel::Error, "环境变量中没有配置ServiceEndpoint "};
const LogLine kNoAppId{LogLevel::Error, "环境变量中没有配置ServiceAppId 使用默认 tormavel"};
const LogLine kNoOnline{LogLevel::Error, "环境变量中没有配置ServiceIsOnline使用默认 false"};

LogLine EndpointRead(const std::string& value) { return {LogLevel::Info, "Read EndPoint From Env " + value}; }
LogLine AppIdRead(const std::string& value) { return {LogLevel::Info, "Read ServiceAppId from Env " + value}; }

// Every test starts from the access point's start values and an environment without the server
// variables, and gives the process environment back as it found it.
class GameCorePublicAccessTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        for (const std::string& name : kServerVariables) {
            if (const char* value = std::getenv(name.c_str())) saved_[name] = value;
            ::unsetenv(name.c_str());
        }
        savedIdentifier_ = Engine::Application::Identifier();
        GameCorePublicAccess::ResetForTests();
    }

    void TearDown() override {
        GameCorePublicAccess::ResetForTests();
        Engine::Application::SetIdentifier(savedIdentifier_);
        for (const std::string& name : kServerVariables) {
            auto found = saved_.find(name);
            if (found != saved_.end()) {
                ::setenv(name.c_str(), found->second.c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        EngineFixture::TearDown();
    }

    static void UseEnvironment(const Environment& environment) {
        for (const std::string& name : kServerVariables) ::unsetenv(name.c_str());
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::string> saved_;
    std::string savedIdentifier_;
};

struct AppIdCase {
    const char* name;
    const char* identifier;
    bool feed;
    std::string_view appId;
};

TEST_F(GameCorePublicAccessTest, FeedBuildAndAppIdFollowTheIdentifierReadOnce) {
    const std::vector<AppIdCase> cases = {
        {"mark inside", "a.study.b", true, "tormavel"},
        {"mark at the end", "com.example.study", true, "tormavel"},
        {"mark in other letter case", "x.Study", false, "tormalinde"},
        {"no mark", "plain", false, "tormalinde"},
        {"mark without its dot", "studyapp", false, "tormalinde"},
    };
    for (const AppIdCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameCorePublicAccess::ResetForTests();
        Engine::Application::SetIdentifier(c.identifier);
        EXPECT_EQ(GameCorePublicAccess::GameAppId(), c.appId);
        // The first read is kept: a later identifier does not change the answer.
        Engine::Application::SetIdentifier(c.feed ? "plain" : "a.study.b");
        EXPECT_EQ(GameCorePublicAccess::IsFeedVersion(), c.feed);
        EXPECT_EQ(GameCorePublicAccess::GameAppId(), c.appId);
    }
}

TEST_F(GameCorePublicAccessTest, OnlineAndOfflineChangesAreLogged) {
    Engine::LogCapture capture;
    GameCorePublicAccess::SetOnline(true);
    EXPECT_TRUE(GameCorePublicAccess::IsOnline);
    GameCorePublicAccess::SetOnline(false);
    EXPECT_FALSE(GameCorePublicAccess::IsOnline);
    GameCorePublicAccess::EnterOfflineMode();
    EXPECT_TRUE(GameCorePublicAccess::IsOfflineMode());
    GameCorePublicAccess::ExitOfflineMode();
    EXPECT_FALSE(GameCorePublicAccess::IsOfflineMode());

    const std::vector<LogLine> expected = {
        {LogLevel::Info, "外网环境"},
        {LogLevel::Info, "内网环境"},
        {LogLevel::Info, "[GameCorePublicAccess] 已进入离线模式"},
        {LogLevel::Info, "[GameCorePublicAccess] 已退出离线模式"},
    };
    EXPECT_EQ(capture.Lines(), expected);
}

struct RoleCase {
    const char* name;
    bool gateBefore;
    void (*mark)();
    bool server;
};

TEST_F(GameCorePublicAccessTest, MarkingTheRoleSetsTheGateAndTheAccessPoint) {
    const std::vector<RoleCase> cases = {
        {"server", false, GameCorePublicAccess::MarkAsServer, true},
        {"client", true, GameCorePublicAccess::MarkAsClient, false},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameCorePublicAccess::ResetForTests();
        VeltoSingletonSettings::AsServer = c.gateBefore;
        c.mark();
        EXPECT_EQ(VeltoSingletonSettings::AsServer, c.server);
        EXPECT_EQ(GameCorePublicAccess::AsServer(), c.server);
    }
}

TEST_F(GameCorePublicAccessTest, MarkAsClientKeepsTheFeedAnswerOfThatMoment) {
    Engine::Application::SetIdentifier("a.study.b");
    GameCorePublicAccess::MarkAsClient();
    Engine::Application::SetIdentifier("plain");
    EXPECT_TRUE(GameCorePublicAccess::IsFeedVersion());
    EXPECT_EQ(GameCorePublicAccess::GameAppId(), "tormavel");
}

class ClientOnlyProbe : public VorirUvazu::Singleton::VeltoSingleton<ClientOnlyProbe> {
public:
    bool IsClientOnly() const override { return true; }

protected:
    void InitSyncInEditor() override {}
    Engine::Task<void> InitAsync() override { co_return; }
    void ReleaseMemory(bool) override {}
};

// A refused type stays refused for the whole process, so this runs in a child process.
void WarmBeforeAndAfterMarkingTheServer() {
    Engine::HostBridge::Install(std::make_shared<Engine::RecordingHostTransport>());
    GameLaunchParameterSingleton* launch = GameLaunchParameterSingleton::Warmup().GetResultBlocking(10);
    GameCorePublicAccess::MarkAsServer();
    ClientOnlyProbe* probe = ClientOnlyProbe::Warmup().GetResultBlocking(10);
    GameLaunchParameterSingleton* stillThere = nullptr;
    ClientOnlyProbe* refused = nullptr;
    EXPECT_NE(launch, nullptr);
    EXPECT_EQ(probe, nullptr);
    EXPECT_FALSE(ClientOnlyProbe::TryGetSingleton(refused));
    EXPECT_TRUE(GameLaunchParameterSingleton::TryGetSingleton(stillThere));
    EXPECT_EQ(stillThere, launch);
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(GameCorePublicAccessTest, ServerRoleRefusesClientOnlySingletonsWarmedAfterIt) {
    EXPECT_EXIT(WarmBeforeAndAfterMarkingTheServer(), ::testing::ExitedWithCode(0), "");
}

struct Settings {
    std::string endpoint;
    bool online;
    bool gray;
    std::int32_t serverVC;
    std::string roomType;
};

void ExpectSettings(const Settings& expected) {
    EXPECT_EQ(GameCorePublicAccess::FJW_VELTO_SERVICE_ENDPOINT_ENV(), expected.endpoint);
    EXPECT_EQ(GameCorePublicAccess::ServerIsOnline(), expected.online);
    EXPECT_EQ(GameCorePublicAccess::IsGrayTest, expected.gray);
    EXPECT_EQ(GameCorePublicAccess::ServerVC(), expected.serverVC);
    EXPECT_EQ(GameCorePublicAccess::FJWRoomType(), expected.roomType);
}

const Settings kStartSettings{"", false, false, 220, ""};

struct EnvironmentCase {
    const char* name;
    Environment environment;
    std::vector<LogLine> lines;
    Settings settings;
};

TEST_F(GameCorePublicAccessTest, ReadVarsFromEnvStopsAtTheFirstMissingRequiredVariable) {
    const Environment later = {{"ServiceIsGray", "true"}, {"ServerVC", "7"}, {"RoomType", "duel"}};
    auto with = [&later](Environment environment) {
        environment.insert(later.begin(), later.end());
        return environment;
    };
    const std::vector<EnvironmentCase> cases = {
        {"nothing set", {}, {kNoEndpoint}, kStartSettings},
        {"empty endpoint counts as missing", with({{"ServiceEndpoint", ""}, {"ServiceAppId", "a"}}), {kNoEndpoint},
         kStartSettings},
        {"app id missing", with({{"ServiceEndpoint", "http://10.0.0.1:9000"}}),
         {EndpointRead("http://10.0.0.1:9000"), kNoAppId},
         {"http://10.0.0.1:9000", false, false, 220, ""}},
        {"online flag missing", with({{"ServiceEndpoint", "ep"}, {"ServiceAppId", "app9"}}),
         {EndpointRead("ep"), AppIdRead("app9"), kNoOnline},
         {"ep", false, false, 220, ""}},
        {"online flag empty", with({{"ServiceEndpoint", "ep"}, {"ServiceAppId", "app9"}, {"ServiceIsOnline", ""}}),
         {EndpointRead("ep"), AppIdRead("app9"), kNoOnline},
         {"ep", false, false, 220, ""}},
        {"everything set", with({{"ServiceEndpoint", "ep"}, {"ServiceAppId", "app9"}, {"ServiceIsOnline", "true"}}),
         {EndpointRead("ep"), AppIdRead("app9")},
         {"ep", true, true, 7, "duel"}},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameCorePublicAccess::ResetForTests();
        UseEnvironment(c.environment);
        Engine::LogCapture capture;
        GameCorePublicAccess::ReadVarsFromEnv();
        EXPECT_EQ(capture.Lines(), c.lines);
        ExpectSettings(c.settings);
    }
}

struct ValueCase {
    const char* name;
    const char* variable;
    const char* value;
    bool formatError;
    Settings settings;
};

TEST_F(GameCorePublicAccessTest, ReadVarsFromEnvParsesFlagsAndNumbers) {
    const Environment base = {{"ServiceEndpoint", "ep"}, {"ServiceAppId", "a"}, {"ServiceIsOnline", "true"},
                              {"ServerVC", "30"},        {"RoomType", "r"}};
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    // IsGrayTest is true before each read, so "unchanged" and "set to false" differ.
    const std::vector<ValueCase> cases = {
        {"online in capitals with blanks", "ServiceIsOnline", " TRUE ", false, {"ep", true, true, 30, "r"}},
        {"online false in mixed case", "ServiceIsOnline", "False", false, {"ep", false, true, 30, "r"}},
        {"online yes is a format error", "ServiceIsOnline", "yes", true, {"ep", false, true, 220, ""}},
        {"online 1 is a format error", "ServiceIsOnline", "1", true, {"ep", false, true, 220, ""}},
        {"gray yes leaves the flag", "ServiceIsGray", "yes", false, {"ep", true, true, 30, "r"}},
        {"gray false with blanks", "ServiceIsGray", "\tfalse ", false, {"ep", true, false, 30, "r"}},
        {"server vc minus five", "ServerVC", "-5", false, {"ep", true, true, -5, "r"}},
        {"server vc plus seven", "ServerVC", "+7", false, {"ep", true, true, 7, "r"}},
        {"server vc with blanks", "ServerVC", " 12 ", false, {"ep", true, true, 12, "r"}},
        {"server vc smallest", "ServerVC", "-2147483648", false, {"ep", true, true, min, "r"}},
        {"server vc one past the largest", "ServerVC", "2147483648", false, {"ep", true, true, 220, "r"}},
        {"server vc letters", "ServerVC", "abc", false, {"ep", true, true, 220, "r"}},
        {"server vc two signs", "ServerVC", "+-5", false, {"ep", true, true, 220, "r"}},
        {"server vc exponent", "ServerVC", "1e3", false, {"ep", true, true, 220, "r"}},
        {"server vc lone plus", "ServerVC", "+", false, {"ep", true, true, 220, "r"}},
        {"room type empty", "RoomType", "", false, {"ep", true, true, 30, ""}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameCorePublicAccess::ResetForTests();
        GameCorePublicAccess::IsGrayTest = true;
        Environment environment = base;
        environment[c.variable] = c.value;
        UseEnvironment(environment);
        Engine::LogCapture capture;
        if (c.formatError) {
            EXPECT_THROW(GameCorePublicAccess::ReadVarsFromEnv(), Engine::FormatError);
        } else {
            EXPECT_NO_THROW(GameCorePublicAccess::ReadVarsFromEnv());
        }
        EXPECT_EQ(capture.Lines(), (std::vector<LogLine>{EndpointRead("ep"), AppIdRead("a")}));
        ExpectSettings(c.settings);
    }
}

struct RereadCase {
    const char* name;
    Environment environment;
    std::vector<LogLine> lines;
};

TEST_F(GameCorePublicAccessTest, LaterReadKeepsWhatItDoesNotRead) {
    const Environment first = {{"ServiceEndpoint", "ep1"}, {"ServiceAppId", "a"}, {"ServiceIsOnline", "true"},
                               {"ServiceIsGray", "true"},  {"ServerVC", "30"},    {"RoomType", "duel"}};
    auto except = [&first](const std::string& name, std::optional<std::string> value) {
        Environment environment = first;
        environment.erase(name);
        if (value) environment[name] = *value;
        return environment;
    };
    const std::vector<RereadCase> cases = {
        {"endpoint gone", except("ServiceEndpoint", std::nullopt), {kNoEndpoint}},
        {"online flag gone", except("ServiceIsOnline", std::nullopt), {EndpointRead("ep1"), AppIdRead("a"), kNoOnline}},
        {"room type empty", except("RoomType", ""), {EndpointRead("ep1"), AppIdRead("a")}},
        {"gray yes", except("ServiceIsGray", "yes"), {EndpointRead("ep1"), AppIdRead("a")}},
        {"server vc letters", except("ServerVC", "abc"), {EndpointRead("ep1"), AppIdRead("a")}},
    };
    for (const RereadCase& c : cases) {
        SCOPED_TRACE(c.name);
        GameCorePublicAccess::ResetForTests();
        UseEnvironment(first);
        GameCorePublicAccess::ReadVarsFromEnv();
        UseEnvironment(c.environment);
        Engine::LogCapture capture;
        GameCorePublicAccess::ReadVarsFromEnv();
        EXPECT_EQ(capture.Lines(), c.lines);
        ExpectSettings({"ep1", true, true, 30, "duel"});
    }
}

TEST_F(GameCorePublicAccessTest, CodeLoadOrderNamesTheSevenModulesInTheirLoadOrder) {
    // The names are those the downloaded modules carry; spelled out so that a changed constant shows.
    const std::vector<std::string_view> expected = {"GameCode.Data",      "ServerCode.API",   "ClientCode.API",
                                                    "GameCode.Character", "GameCode.Network", "GameCode.UI",
                                                    "GameCode.Bootstrap.Hot"};
    EXPECT_EQ(std::vector<std::string_view>(GameCorePublicAccess::CodeLoadOrder.begin(),
                                            GameCorePublicAccess::CodeLoadOrder.end()),
              expected);
}

}  // namespace
