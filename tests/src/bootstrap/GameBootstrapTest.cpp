/*
 * Checks the start-up component piece by piece, without running the whole start-up: text
 * formatting, the smoothed bar, the error dialog, the background, catalogue addresses, form
 * encoding and the configuration request. One fixture builds the component with a hand-wired
 * loading screen. A second extends it with a recording transport, so that the test plays the host:
 * Ask sends a request and keeps its content, Deliver answers with the id found there, and Finish
 * takes the result. The host bridge, the code version override and the application identifier are
 * process-wide, so the fixtures reset them around the tests.
 */
#include "src/bootstrap/GameBootstrap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Application.h"
#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/access/GameVersions.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Bootstrap {
namespace {

using Core::GameCorePublicAccess;
using Core::GameVersions;
using Engine::LogLevel;

class GameBootstrapTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // This state and the override outlive a fixture, so a value left by an earlier test would
        // otherwise decide this one.
        GameCorePublicAccess::ResetForTests();
        GameVersions::OverrideCodeVersion.reset();
    }
    void TearDown() override {
        Engine::HostBridge::Install(nullptr);
        GameVersions::OverrideCodeVersion.reset();
        Engine::Application::SetIdentifier("");
        EngineFixture::TearDown();
    }

    /// A start-up component with a complete loading screen under it.
    GameBootstrap& MakeBootstrap() {
        Engine::SceneObject& root = Engine::SceneObject::Create("Bootstrap");
        GameBootstrap& bootstrap = root.AddComponent<GameBootstrap>(false);
        // Parts hang below the root, so destroying the component's owner removes the whole screen;
        // tests that build one per case rely on this.
        auto child = [&root](const char* name) -> Engine::SceneObject& {
            return Engine::SceneObject::Create(name, &root.GetTransform());
        };
        bootstrap.bgOfFeed = &child("FeedBackground").AddComponent<Engine::UI::Image>();
        bootstrap.bgOfNonFeed = &child("Background").AddComponent<Engine::UI::Image>();
        bootstrap.canvasGroup = &root.AddComponent<Engine::UI::CanvasGroup>();
        bootstrap.handleRect = &child("Handle").AddComponent<Engine::UI::RectTransform>();
        // The ends are 200 apart at the same height, so a bar showing 0.5 puts the handle at x =
        // -100 + 200 * 0.5 = 0 while y stays 4.
        bootstrap.leftHandlePos = {-100.0f, 4.0f};
        bootstrap.rightHandlePos = {100.0f, 4.0f};
        bootstrap.fillBar = &child("Bar").AddComponent<Engine::UI::Image>();
        bootstrap.fillText = &child("BarText").AddComponent<Engine::UI::Text>();
        Engine::SceneObject& panel = child("Dialog");
        bootstrap.dialogPanel = &panel;
        auto inPanel = [&panel](const char* name) -> Engine::SceneObject& {
            return Engine::SceneObject::Create(name, &panel.GetTransform());
        };
        bootstrap.dialogTitle = &inPanel("Title").AddComponent<Engine::UI::Text>();
        bootstrap.dialogMessage = &inPanel("Message").AddComponent<Engine::UI::Text>();
        Engine::SceneObject& retry = inPanel("Retry");
        Engine::SceneObject& exit = inPanel("Exit");
        bootstrap.dialogRetryButton = &retry.AddComponent<Engine::UI::Button>();
        bootstrap.dialogExitButton = &exit.AddComponent<Engine::UI::Button>();
        bootstrap.dialogRetryButtonText =
            &Engine::SceneObject::Create("Label", &retry.GetTransform()).AddComponent<Engine::UI::Text>();
        bootstrap.dialogExitButtonText =
            &Engine::SceneObject::Create("Label", &exit.GetTransform()).AddComponent<Engine::UI::Text>();
        return bootstrap;
    }
};

TEST_F(GameBootstrapTest, FormatBytesUsesPowersOfTwoAndTwoDecimals) {
    struct Case {
        const char* name;
        std::int64_t bytes;
        const char* text;
    };
    // The unit is chosen before rounding: 1048575 is one below a mega, so it stays in KB and
    // 1023.999 is printed as 1024.00. 1152 / 1024 is 1.125, an exact tie that must give 1.13 and
    // not the even 1.12. GB is the largest unit, so the maximum, just under 2^63 bytes, is written
    // as 2^33 GB.
    const Case cases[] = {
        {"Zero", 0, "0B"},
        {"Negative", -5, "-5B"},
        {"JustBelowKilo", 1023, "1023B"},
        {"OneKilo", 1024, "1.00KB"},
        {"KiloAndHalf", 1536, "1.50KB"},
        {"TieRoundsAwayFromZero", 1152, "1.13KB"},
        {"RoundsUpIntoTheNextWhole", 1048575, "1024.00KB"},
        {"OneMega", 1048576, "1.00MB"},
        {"OneGiga", 1073741824, "1.00GB"},
        {"Largest", std::numeric_limits<std::int64_t>::max(), "8589934592.00GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameBootstrap::FormatBytes(c.bytes), c.text) << c.name;
    }
    // Each side picks its own unit.
    EXPECT_EQ(GameBootstrap::FormatDownloadProgress(512, 2048), "512B/2.00KB");
}

TEST_F(GameBootstrapTest, UpdateUISmoothsTheBarAndWritesItsLine) {
    struct Case {
        const char* name;
        float current;
        float target;
        bool downloading;
        std::optional<std::string> bytes;
        float delta;
        float expectedCurrent;
        float expectedShown;
        const char* text;
    };
    // A step closes twice the delta as a share of the gap, at most the whole gap: 0.5 s reaches
    // the target, and 0.25 s moves 0.5 halfway to 0, to 0.25. Outside a download the bar shows
    // half of the progress, so that 0.25 appears as 0.125 and is written as 13%. The byte text
    // replaces the percentage during a download when it is not empty, and a target of 3 ends at 1.
    const std::vector<Case> cases = {
        {"OutsideDownloadAtMostHalf", 1.0f, 1.0f, false, std::nullopt, kFrame, 1.0f, 0.5f, "房间资源加载中...（50%）"},
        {"HalfSecondJumpsToTarget", 0.0f, 0.8f, true, std::nullopt, 0.5f, 0.8f, 0.8f, "资源下载中...（80%）"},
        {"SixtiethClosesAThirtiethOfTheGap", 0.0f, 1.0f, true, std::nullopt, kFrame, 2.0f * kFrame, 2.0f * kFrame,
         "资源下载中...（3%）"},
        {"ByteTextWhileDownloading", 0.5f, 0.5f, true, "1.00MB/2.00MB", kFrame, 0.5f, 0.5f,
         "资源下载中...（1.00MB/2.00MB）"},
        {"EmptyByteTextShowsPercent", 0.25f, 0.25f, true, "", kFrame, 0.25f, 0.25f, "资源下载中...（25%）"},
        {"ByteTextIgnoredOutsideDownload", 0.6f, 0.6f, false, "1B/2B", kFrame, 0.6f, 0.3f, "房间资源加载中...（30%）"},
        {"TargetBelowCurrentMovesBack", 0.5f, 0.0f, false, std::nullopt, 0.25f, 0.25f, 0.125f,
         "房间资源加载中...（13%）"},
        {"TargetAboveOneLimited", 0.9f, 3.0f, true, std::nullopt, 0.5f, 1.0f, 1.0f, "资源下载中...（100%）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameBootstrap& bootstrap = MakeBootstrap();
        bootstrap.currentProgress = c.current;
        bootstrap.targetProgress = c.target;
        bootstrap.isDownloading = c.downloading;
        bootstrap.downloadBytesDisplays = c.bytes;

        bootstrap.UpdateUI(c.delta);

        EXPECT_FLOAT_EQ(bootstrap.currentProgress, c.expectedCurrent);
        EXPECT_FLOAT_EQ(bootstrap.fillBar->FillAmount(), c.expectedShown);
        // The handle follows the shown value, not currentProgress, so it stays level with the
        // bar's edge when the two differ.
        EXPECT_FLOAT_EQ(bootstrap.handleRect->AnchoredPosition().x, -100.0f + 200.0f * c.expectedShown);
        EXPECT_FLOAT_EQ(bootstrap.handleRect->AnchoredPosition().y, 4.0f);
        EXPECT_EQ(bootstrap.fillText->GetText(), c.text);
        Engine::Destroy(bootstrap.Owner());
        StepFrames(1);
    }
}

TEST_F(GameBootstrapTest, DialogShowsTextsAndHidesBeforeItsActionRuns) {
    GameBootstrap& bootstrap = MakeBootstrap();
    // Switched off beforehand to prove that showing a dialog switches the retry button on again.
    bootstrap.dialogRetryButton->Owner().SetActive(false);
    bootstrap.InitDialog();
    EXPECT_FALSE(bootstrap.dialogPanel->ActiveSelf());

    std::vector<std::string> ran;
    // Replaced before anyone clicks: the second dialog's texts and actions take over, and the
    // final list shows that neither of these actions ran.
    bootstrap.ShowErrorDialog(
        "first", "m1", [&] { ran.push_back("first retry"); }, [&] { ran.push_back("first exit"); }, "r1", "e1");
    // The actions record what they see when they run, which tells the test that the dialog was
    // hidden first. Were it hidden afterwards, an action that opens another dialog would have it
    // closed at once.
    bootstrap.ShowErrorDialog(
        "网络错误", "<align=\"center\">消息",
        [&] { ran.push_back(bootstrap.IsDialogShowing() ? "retry while shown" : "retry after hide"); },
        [&] { ran.push_back(bootstrap.dialogPanel->ActiveSelf() ? "exit while shown" : "exit after hide"); }, "重试",
        "退出");
    EXPECT_TRUE(bootstrap.dialogPanel->ActiveSelf());
    EXPECT_TRUE(bootstrap.dialogRetryButton->Owner().ActiveSelf());
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "网络错误");
    EXPECT_EQ(bootstrap.dialogMessage->GetText(), "<align=\"center\">消息");
    EXPECT_EQ(bootstrap.dialogRetryButtonText->GetText(), "重试");
    EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "退出");

    StepFrames(1);
    EXPECT_TRUE(bootstrap.dialogRetryButton->Click());
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    bootstrap.ShowErrorDialog(
        "again", "m", [&] {}, [&] { ran.push_back(bootstrap.dialogPanel->ActiveSelf() ? "exit shown" : "exit hidden"); },
        "r", "e");
    StepFrames(1);
    EXPECT_TRUE(bootstrap.dialogExitButton->Click());
    // Two clicks, two entries: each click ran its own button's action once and not the other's.
    EXPECT_EQ(ran, (std::vector<std::string>{"retry after hide", "exit hidden"}));
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
}

TEST_F(GameBootstrapTest, DialogWithoutExitActionQuitsOnExit) {
    GameBootstrap& bootstrap = MakeBootstrap();
    bootstrap.InitDialog();
    // Null actions are allowed. Retry then just hides the dialog, while exit falls back to
    // quitting with kLeaveExitCode.
    bootstrap.ShowErrorDialog("t", "m", nullptr, nullptr, "r", "e");
    StepFrames(1);

    EXPECT_TRUE(bootstrap.dialogRetryButton->Click());  // no retry action: only hides
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
    bootstrap.ShowErrorDialog("t", "m", nullptr, nullptr, "r", "e");
    EXPECT_TRUE(bootstrap.dialogExitButton->Click());
    EXPECT_TRUE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), GameBootstrap::kLeaveExitCode);
}

TEST_F(GameBootstrapTest, DialogWithoutPanelLogsAndStoresNothing) {
    GameBootstrap& bootstrap = MakeBootstrap();
    bootstrap.InitDialog();
    // Removed after InitDialog, so the set-up has a complete dialog and it is the showing that
    // finds no panel.
    bootstrap.dialogPanel = nullptr;
    Engine::LogCapture capture;
    bool ran = false;

    bootstrap.ShowErrorDialog("资源下载失败", "msg", [&] { ran = true; }, [&] { ran = true; }, "重试", "退出");
    // Calls the click handlers directly, since no dialog is there to be clicked. With nothing
    // shown, neither runs an action and exit does not quit, unlike the exit of a shown dialog
    // without an action.
    bootstrap.OnDialogRetryClicked();
    bootstrap.OnDialogExitClicked();

    EXPECT_TRUE(capture.Contains(LogLevel::Error,
                                 "[Bootstrap] Dialog panel not assigned! Title: 资源下载失败, Message: msg"));
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "");
    EXPECT_FALSE(ran);
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
}

TEST_F(GameBootstrapTest, BackgroundFollowsTheFeedBuild) {
    struct Case {
        const char* identifier;
        bool feed;
    };
    for (const Case c : {Case{"com.tormavel.study.app", true}, Case{"com.tormavel.app", false}}) {
        SCOPED_TRACE(c.identifier);
        // Cleared per case so that nothing kept from the previous identifier can decide this one.
        GameCorePublicAccess::ResetForTests();
        Engine::Application::SetIdentifier(c.identifier);
        GameBootstrap& bootstrap = MakeBootstrap();
        bootstrap.SetupFeedVersionImage();
        EXPECT_EQ(bootstrap.bgOfFeed->Enabled(), c.feed);
        EXPECT_EQ(bootstrap.bgOfNonFeed->Enabled(), !c.feed);
        Engine::Destroy(bootstrap.Owner());
        StepFrames(1);
    }
}

TEST_F(GameBootstrapTest, CatalogueRequestsAreRenamedToTheCodeVersion) {
    struct Case {
        const char* name;
        bool online;
        std::optional<std::int32_t> override;
        const char* address;
        const char* expected;
    };
    // The new name ends in the code version: 1671 without an override gives 103501671, 1700 gives
    // 103501700; a development request adds dev_. The last four addresses pass unchanged: a match
    // needs catalog_ and a lower-case suffix such as .json, with no slash between them.
    const Case cases[] = {
        {"OnlineJson", true, std::nullopt, "http://h/c/catalog_0.json", "http://h/c/catalog_103501671.json"},
        {"DevelopmentHash", false, std::nullopt, "http://h/catalog_x.hash", "http://h/catalog_dev_103501671.hash"},
        {"OnlineBinWithOverride", true, 1700, "http://h/catalog_a.bin", "http://h/catalog_103501700.bin"},
        {"EveryOccurrence", true, std::nullopt, "http://h/catalog_a.json/catalog_a.json",
         "http://h/catalog_103501671.json/catalog_103501671.json"},
        {"NotACatalogue", true, std::nullopt, "http://h/settings.json", "http://h/settings.json"},
        {"UpperCaseSuffix", true, std::nullopt, "http://h/catalog_0.JSON", "http://h/catalog_0.JSON"},
        {"OtherSuffix", false, std::nullopt, "http://h/catalog_0.bundle", "http://h/catalog_0.bundle"},
        {"PrefixOnlyInFolder", false, std::nullopt, "http://h/catalog_/data.json", "http://h/catalog_/data.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameVersions::OverrideCodeVersion = c.override;
        Engine::LogCapture capture;
        auto request = Engine::WebRequest::Get(c.address);
        (c.online ? GameBootstrap::HandleCatalogURL : GameBootstrap::HandleCatalogURLDevEnv)(*request);
        EXPECT_EQ(request->Url(), c.expected);
        const bool changed = std::string(c.address) != c.expected;
        // The two handlers space their line differently, so comparing the exact text also shows
        // which one ran. An unchanged address must log nothing.
        const std::string line = std::string(c.online ? "Replace url 11 => " : "Replace url  11=> ") + c.expected;
        EXPECT_EQ(capture.Texts(LogLevel::Info), changed ? std::vector<std::string>{line} : std::vector<std::string>{});
    }
}

TEST_F(GameBootstrapTest, FormContentEscapesEverythingButUnreservedCharacters) {
    struct Case {
        const char* name;
        GameBootstrap::FormFields fields;
        const char* expected;
    };
    // Escapes work on UTF-8 bytes: é is C3 A9 and becomes %C3%A9. A space becomes %20, not a plus
    // sign, and a real plus becomes %2B, so the two cannot be confused. A missing value still
    // leaves its key and the equals sign, and fields keep the order in which they were added.
    const std::vector<Case> cases = {
        {"Empty", {}, ""},
        {"SpaceAndAmpersand", {{"a b", "c&d"}}, "a%20b=c%26d"},
        {"NullValue", {{"key", std::nullopt}}, "key="},
        {"InsertionOrder", {{"z", "1"}, {"a", "2"}}, "z=1&a=2"},
        {"Utf8UpperHex", {{"名", "é"}}, "%E5%90%8D=%C3%A9"},
        {"UnreservedKept", {{"-._~", "AZaz09+/="}}, "-._~=AZaz09%2B%2F%3D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GameBootstrap::BuildFormUrlEncodedContent(c.fields), c.expected) << c.name;
    }
    EXPECT_EQ(GameBootstrap::GetPlatformString(), "linux");
}

TEST_F(GameBootstrapTest, PostRequestAnswerTakesTheLaterOfTwoNames) {
    using Data = GameBootstrap::FjwPostRequestData;
    // errNo and code fill one field, errstr and message another, and the later one in the text
    // wins: 0 followed by 2000 gives 2000, which counts as kicked. The reader must therefore go
    // through the members in text order.
    const Data codeLast = Data::FromJson(R"({"errNo":0,"errstr":"a","code":2000,"message":"b","requestId":"r"})");
    EXPECT_EQ(codeLast.errNo, 2000);
    EXPECT_TRUE(codeLast.IsKicked());
    EXPECT_EQ(codeLast.errstr, "b");
    EXPECT_EQ(codeLast.requestId, "r");
    // A later null wins too: it clears the b taken from message.
    const Data errNoLast = Data::FromJson(R"({"message":"b","code":3,"errNo":0,"errstr":null,"data":"{}"})");
    EXPECT_TRUE(errNoLast.IsSuccess());
    EXPECT_FALSE(errNoLast.errstr.has_value());
    EXPECT_EQ(errNoLast.data, "{}");
    // data must be a string that holds JSON; an object in its place is refused.
    EXPECT_THROW(Data::FromJson(R"({"data":{}})"), Engine::FormatError);
}

// The configuration request against a recording host: the test plays the host's answers.
class GameBootstrapConfigTest : public GameBootstrapTest {
protected:
    void SetUp() override {
        GameBootstrapTest::SetUp();
        // Installed before anything is asked, so the request is recorded; the Instance call then
        // makes sure the object that Deliver looks up exists.
        Engine::HostBridge::Install(host_);
        FJWSDK::Instance();
    }

    using Answer = std::optional<BootstrapVorgaConfigResponse>;

    Engine::Task<Answer> Ask(bool online, float waitSeconds = GameBootstrap::kDefaultConfigWaitSeconds) {
        // Passes Linux with a capital, while RequestCarriesPlatformAndVersion expects linux in the
        // request, so the change of case is covered too.
        Engine::Task<Answer> task = GameBootstrap::GetVorgaConfigViaClientDelegate(
            GameVersions::BigVersion, "Linux", online, waitSeconds);
        // The recorded argument is JSON whose params is a string holding the request's JSON, hence
        // two parses. The request must be the last recorded call, and sent before the task is
        // returned, as no frame is stepped in between.
        sent_ = nlohmann::json::parse(nlohmann::json::parse(host_->Calls().back().argument).at("params").get<std::string>());
        return task;
    }
    // The code under test chooses the id, so it is known once Ask has run, and each Ask replaces
    // it.
    std::string RequestId() const { return sent_.at("requestId"); }

    /// The host's answer, delivered the way a host delivers it: queued, replayed in the late update.
    void Deliver(const nlohmann::json& answer) {
        Engine::SceneObject::Find(FJWSDK::kObjectName)->SendMessage("OnPostRequest", answer.dump());
        StepFrames(1);
    }

    static nlohmann::json Success(const std::string& id, const std::optional<std::string>& data) {
        nlohmann::json answer = {{"errNo", 0}, {"errstr", ""}, {"requestId", id}};
        if (data) answer["data"] = *data;
        return answer;
    }

    static Answer Finish(Engine::Task<Answer>& task) { return task.GetResultBlocking(3); }

    std::shared_ptr<Engine::RecordingHostTransport> host_ = std::make_shared<Engine::RecordingHostTransport>();
    nlohmann::json sent_;
};

TEST_F(GameBootstrapConfigTest, RequestCarriesPlatformAndVersion) {
    for (const bool online : {false, true}) {
        Engine::Task<Answer> task = Ask(online);
        EXPECT_EQ(sent_.at("url"), "/gameui/app/vorgaconfig");
        EXPECT_EQ(sent_.at("params"), online ? R"({"os":"linux","vorgaVersion":"21035"})"
                                             : R"({"os":"linux","vorgaVersion":"11035"})");
        Deliver(Success(RequestId(), R"({"errNo":0})"));
        ASSERT_TRUE(Finish(task).has_value());
        EXPECT_FALSE(FJWSDK::GetPostRequest(RequestId())) << "the answered id is forgotten";
    }
}

TEST_F(GameBootstrapConfigTest, AnswersBecomeTheResult) {
    struct Case {
        const char* name;
        std::function<nlohmann::json(const std::string& id)> answer;
        bool hasResponse;
        std::int32_t errNo;
        std::int32_t codeVersion;
        const char* line;
    };
    const std::string data = R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1700}})";
    // Errors sit on two levels. A failed outer answer gives no response at all, even if it names
    // another request, and neither does a success without data. An error inside data is a
    // response: errNo 2000 is passed through, and data that cannot be read becomes a local errNo
    // of -1 with a logged reason.
    const std::vector<Case> cases = {
        {"Answered", [&](const std::string& id) { return Success(id, data); }, true, 0, 1700, nullptr},
        {"SecondNames",
         [&](const std::string& id) {
             return nlohmann::json{{"code", 0}, {"message", ""}, {"requestId", id}, {"data", data}};
         },
         true, 0, 1700, nullptr},
        {"FailedAnswerToAnotherRequest",
         [](const std::string&) { return nlohmann::json{{"code", 7}, {"message", "boom"}, {"requestId", "other"}}; },
         false, 0, 0, "On PostRequest 失败 errNo:7 errStr:boom"},
        {"Kicked",
         [](const std::string& id) { return Success(id, R"({"errNo":2000,"errstr":"elsewhere"})"); }, true, 2000,
         0, nullptr},
        {"SuccessWithoutData", [](const std::string& id) { return Success(id, std::nullopt); }, false, 0, 0,
         "[Bootstrap] Configuration answer without data"},
        {"EmptyData", [](const std::string& id) { return Success(id, ""); }, false, 0, 0, nullptr},
        {"DataNotAResponse", [](const std::string& id) { return Success(id, "[1,2]"); }, true, -1, 0,
         "the configuration response is not a JSON object"},
        {"WrongMemberType", [](const std::string& id) { return Success(id, R"({"errNo":"0"})"); }, true, -1, 0,
         "member \"errNo\" is not a 32-bit integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        Engine::Task<Answer> task = Ask(false);
        Deliver(c.answer(RequestId()));
        const Answer answer = Finish(task);
        ASSERT_EQ(answer.has_value(), c.hasResponse);
        if (answer) {
            EXPECT_EQ(answer->errNo, c.errNo);
            // 0 marks the cases that expect no code version, where the inner data must not be
            // dereferenced.
            if (c.codeVersion != 0) {
                EXPECT_EQ(answer->data->vorgaCodeVersion, c.codeVersion);
            }
        }
        if (c.line != nullptr) {
            EXPECT_TRUE(capture.AnyContains(c.line)) << c.line;
        }
    }
}

TEST_F(GameBootstrapConfigTest, UnparsableAnswerKeepsWaitingUntilAGoodOne) {
    Engine::LogCapture capture;
    Engine::Task<Answer> task = Ask(true);
    // Neither message may end the request: one cannot be read, so it belongs to no request, and
    // the other succeeds for an id that is not waiting. A failure with a foreign id does end it,
    // as AnswersBecomeTheResult shows.
    Engine::SceneObject::Find(FJWSDK::kObjectName)->SendMessage("OnPostRequest", "{not json");
    Deliver(Success("unknown-id", R"({"errNo":0})"));  // a success for an id nobody asked with
    StepFrames(5);
    EXPECT_EQ(task.Status(), Engine::TaskStatus::Pending);
    EXPECT_TRUE(capture.AnyContains("post request answer is not a JSON object"));

    Deliver(Success(RequestId(), R"({"errNo":0,"data":{"avaiable":false}})"));
    const Answer answer = Finish(task);
    ASSERT_TRUE(answer && answer->data);
    EXPECT_FALSE(answer->data->avaiable);
}

TEST_F(GameBootstrapConfigTest, NoAnswerEndsAfterTheWaitLimit) {
    Engine::LogCapture capture;
    Engine::Task<Answer> task = Ask(false, 2.0f);
    StepFrames(19, 0.1f);  // 1.9 s
    EXPECT_EQ(task.Status(), Engine::TaskStatus::Pending);
    // Two more frames reach 2.1 s; stopping at exactly 2.0 would leave the outcome to
    // floating-point rounding.
    StepFrames(2, 0.1f);
    ASSERT_NE(task.Status(), Engine::TaskStatus::Pending);
    EXPECT_FALSE(Finish(task).has_value());
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Bootstrap] Configuration request got no answer within 2 s"));
}

TEST_F(GameBootstrapConfigTest, FailedSendBecomesALocalFailure) {
    Engine::HostBridge::Install(nullptr);
    Engine::LogCapture capture;
    // Ask is not used, as it reads the last recorded call and nothing is recorded without a
    // transport.
    Engine::Task<Answer> task =
        GameBootstrap::GetVorgaConfigViaClientDelegate(GameVersions::BigVersion, "linux", false);
    const Answer answer = Finish(task);
    ASSERT_TRUE(answer.has_value());
    // A send that fails gives a response with errNo -1 and a text, unlike a time-out, which gives
    // no response.
    EXPECT_EQ(answer->errNo, -1);
    EXPECT_FALSE(answer->errstr.value_or("").empty());
    EXPECT_FALSE(capture.Texts(LogLevel::Exception).empty());
    EXPECT_EQ(FJWSDK::Instance().callbackSafe.Count(), 0u) << "the handler is removed when the request ends";
}

}  // namespace
}  // namespace GameCode::Bootstrap
