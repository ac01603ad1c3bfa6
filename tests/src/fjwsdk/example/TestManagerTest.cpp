// The bridge example screen, built from the demo content's own template.
#include "src/fjwsdk/example/TestManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "engine/assets/ObjectTemplate.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Messages.h"
#include "engine/core/SceneObject.h"
#include "engine/host/HostBridge.h"
#include "engine/host/RecordingHostTransport.h"
#include "engine/host/SimulatedHost.h"
#include "engine/ui/ComponentTypes.h"
#include "engine/ui/TerminalPresenter.h"

namespace TestCode {
namespace {

using Engine::UI::TerminalPresenter;

// Reads the file to its end in one go. A file that cannot be opened yields an empty string, not an
// exception.
std::string ReadFile(const char* path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gives each test an empty world, a bridge that records what is sent, and the parsed screen
// template. The screen itself is not created until MakeScreen runs, so a test can install another
// host first.
class TestManagerTest : public testing::Test {
protected:
    void SetUp() override {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::ResetWorld();
        Engine::HostBridge::Install(transport_);
        // Component types are registered before the template is read, because its root must come
        // out with a TestManager attached.
        Engine::UI::RegisterComponentTypes();
        TestManager::RegisterComponentType();
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // template that did not parse.
        ASSERT_TRUE(Engine::ObjectTemplate::TryParse(ReadFile(VELTO_FJW_EXAMPLE_TEMPLATE), template_, error)) << error;
    }
    void TearDown() override {
        Engine::FrameLoop::ResetWorld();
        // The bridge is held outside the fixture, so it has to let go of this test's transport
        // before the next test.
        Engine::HostBridge::Install(nullptr);
    }

    // Keeps the root in root_ for Shown and returns the screen's component. The pointer is
    // dereferenced unchecked, so the template root must carry a TestManager.
    TestManager& MakeScreen() {
        Engine::SceneObject& root = template_.Instantiate();
        root_ = &root;
        return *root.GetComponent<TestManager>();
    }
    // Composes the screen anew on each call. A result taken earlier does not show lines added
    // later.
    TerminalPresenter::Screen Shown() const { return TerminalPresenter::Compose(root_.Get()); }
    static void Frame() { Engine::FrameLoop::Step(1.0f / 60.0f); }

    // Shared with the bridge, so the test can still read the recorded arguments after installing
    // it.
    std::shared_ptr<Engine::RecordingHostTransport> transport_ = std::make_shared<Engine::RecordingHostTransport>();
    Engine::ObjectTemplate template_;
    Engine::Ref<Engine::SceneObject> root_;
};

TEST_F(TestManagerTest, SevenSampleButtonsEachSendOneLoggedEnvelope) {
    MakeScreen();
    const TerminalPresenter::Screen screen = Shown();
    EXPECT_EQ(screen.lines, (std::vector<std::string>{"FJW SDK example", "[1] 打开Native登陆", "[2] 打开Native绑定页",
                                                      "[3] 打开Native FEED", "[4] 打开离线化地址", "[5] 打开HTTP地址",
                                                      "[6] 打开HTTPS地址", "[7] 打开固定尺寸WEBVIEW"}));
    // params is itself JSON text carried as a string inside the envelope, which is why its quotes
    // are escaped.
    const std::string sized =
        R"({"func":"showWebViewAtLocation","params":"{\"url\":\"https://www.tormavelinde.com/example/index.html\",)"
        R"(\"frame\":{\"x\":0,\"y\":0,\"width\":200,\"height\":200},\"isBgTransparent\":0,\"needFullScreen\":0,)"
        R"(\"isOpenView\":0}","callback":"OnDefaultFJWCallback"})";
    // Listed in button order. The three native pages go out with an empty callback name, the web
    // pages with the default one.
    const std::vector<std::string> envelopes = {
        R"({"func":"openNativePage","params":"app://na/login","callback":""})",
        R"({"func":"openNativePage","params":"app://na/loginbind?from=","callback":""})",
        R"({"func":"openNativePage","params":"app://na/videofeed","callback":""})",
        R"({"func":"openWebPage","params":"vhdn://web/example/index.html","callback":"OnDefaultFJWCallback"})",
        R"({"func":"openWebPage","params":"http://www.tormavelinde.com/example/index.html","callback":"OnDefaultFJWCallback"})",
        R"({"func":"openWebPage","params":"https://www.tormavelinde.com/example/index.html","callback":"OnDefaultFJWCallback"})",
        sized,
    };
    ASSERT_EQ(screen.buttons.size(), envelopes.size());
    for (std::size_t i = 0; i < envelopes.size(); ++i) {
        SCOPED_TRACE(screen.lines[i + 1]);
        // Cleared before each press, so that the comparison proves one envelope per click and not
        // a growing list.
        transport_->Clear();
        Engine::LogCapture capture;
        EXPECT_TRUE(screen.buttons[i]->Click());
        EXPECT_EQ(transport_->Arguments(), std::vector<std::string>{envelopes[i]});
        EXPECT_EQ(capture.Texts(Engine::LogLevel::Info),
                  std::vector<std::string>{std::string(FJWSDK::kLogTag) + "Try send data to native : " + envelopes[i]});
    }
}

TEST_F(TestManagerTest, APressAfterTheSdkObjectWentMakesItAgain) {
    MakeScreen();
    // Destroyed at once rather than at the end of a frame, so the check that follows already finds
    // no object of that name.
    Engine::DestroyImmediate(FJWSDK::Instance().Owner());
    ASSERT_EQ(Engine::SceneObject::Find(FJWSDK::kObjectName), nullptr);
    // The press has to recreate the SDK object and still send its call, exactly once.
    Shown().buttons.front()->Click();
    EXPECT_NE(Engine::SceneObject::Find(FJWSDK::kObjectName), nullptr);
    EXPECT_EQ(transport_->Arguments().size(), 1u);
}

TEST_F(TestManagerTest, CallbackLinesAreCutToFiftyUtf16UnitsWithoutSplittingACharacter) {
    const std::string fifty(50, 'x');
    const std::string chinese = "任务奖励已经领取成功请返回游戏继续学习吧";  // 20 units
    const std::string emoji = "\U0001F600";                                  // 2 units
    // The limit counts UTF-16 units, but the strings are UTF-8, where each of these Chinese
    // characters takes three bytes and one unit. Three copies make 60 units, so 20 + 20 + 10
    // remain and the last copy is cut at 10 * 3 bytes. An emoji takes two units: after 48 letters
    // it ends exactly at 50 and stays, after 49 it would end at 51 and is dropped whole, leaving
    // 49.
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"Short", "abc", "abc"},
        {"Exactly50", fifty, fifty},
        {"Ascii", fifty + "tail", fifty},
        {"Chinese", chinese + chinese + chinese, chinese + chinese + chinese.substr(0, 10 * 3)},
        {"EmojiEndingAtTheCut", std::string(48, 'a') + emoji + "b", std::string(48, 'a') + emoji},
        {"EmojiAcrossTheCut", std::string(49, 'a') + emoji + "b", std::string(49, 'a')},
        {"Emojis", emoji + emoji + chinese + chinese + chinese, emoji + emoji + chinese + chinese + chinese.substr(0, 6 * 3)},
    };
    for (const auto& [name, text, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TestManager::CutToUtf16Units(text, TestManager::kMaxTextUnits), expected);
    }

    TestManager& screen = MakeScreen();
    // Adding a line directly goes through the same cut: 49 + 2 units exceed 50, so the emoji
    // disappears.
    screen.MakeText(std::string(49, 'a') + emoji);
    // Sent by object name, as a host's callback would be. The label in the resulting line is the
    // callback's name, OnStudyInfo, not that of the message.
    Engine::Messages::Send(FJWSDK::kObjectName, "OnStudyInfoChanged", R"({"note":")" + chinese + chinese + R"("})");
    Engine::Messages::Send(FJWSDK::kObjectName, "OnFJWExtraCallback", "short");
    Frame();
    const std::vector<std::string> lines = Shown().lines;
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[8], std::string(49, 'a'));
    // "[OnStudyInfo] : " is 16 units, {"note":" 9 more: 25 units are left for the payload's text.
    EXPECT_EQ(lines[9], "[OnStudyInfo] : {\"note\":\"" + chinese + chinese.substr(0, 5 * 3));
    EXPECT_EQ(lines[10], "[OnExtraCallback] : short");
}

TEST_F(TestManagerTest, AKeyOnThePresenterSendsACallAndTheHostsAnswersBecomeLines) {
    Engine::SimulatedHost::Options options;
    // The simulated host posts its answers to the SDK object by name, which closes the loop from
    // key press to call to callback line.
    auto host = std::make_shared<Engine::SimulatedHost>(options, Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName)));
    // Takes the place of the recording transport that SetUp installed.
    Engine::HostBridge::Install(host);
    MakeScreen();
    std::vector<std::string> written;
    auto& presenter = Engine::SceneObject::Create("Presenter").AddComponent<TerminalPresenter>();
    // The presenter hands its output to this function instead of a terminal, so the written text
    // can be compared.
    presenter.SetOptions({TerminalPresenter::Mode::Plain, [&](std::string_view text) { written.emplace_back(text); }, {}});
    presenter.SetRoot(root_);
    Frame();
    // The key is the number shown in front of the button, so '3' presses the third one.
    ASSERT_TRUE(presenter.PressKey('3'));  // "打开Native FEED"
    // Frames longer than the presenter's plain interval, so that every change is written.
    const auto slowFrame = static_cast<float>(TerminalPresenter::kPlainIntervalSeconds * 1.5);
    // Several frames give the host's answers time to arrive and be drawn.
    for (int frame = 0; frame < 3; ++frame) Engine::FrameLoop::Step(slowFrame);
    EXPECT_EQ(host->Calls("openNativePage").size(), 1u);
    const std::vector<std::string>& lines = presenter.Shown().lines;
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[8], R"([OnPageHide] : {"url":"app://na/videofeed"})");
    EXPECT_EQ(lines[9], R"([OnPageShow] : {"url":"app://na/videofeed"})");
    ASSERT_FALSE(written.empty());
    // Plain output joins the lines with " | " and ends in a newline, so the newest callback must
    // close the last text written.
    EXPECT_TRUE(written.back().ends_with(R"( | [OnPageShow] : {"url":"app://na/videofeed"})" "\n")) << written.back();
    Engine::HostBridge::Install(nullptr);
}

TEST_F(TestManagerTest, CallbackNamesFollowTheEnumeration) {
    // Values without a name, here 17 and -1, come out as their decimal number, so an unknown
    // callback still gets a readable label.
    const std::vector<std::pair<FJWSDK::Callback, std::string>> cases = {
        {FJWSDK::Callback::OnLogin, "OnLogin"},
        {FJWSDK::Callback::OnPostRequestEditorSimulate, "OnPostRequestEditorSimulate"},
        {FJWSDK::Callback::OnDisconnect, "OnDisconnect"},
        {FJWSDK::Callback::OnTeleportToFarm, "OnTeleportToFarm"},
        {static_cast<FJWSDK::Callback>(17), "17"},
        {static_cast<FJWSDK::Callback>(-1), "-1"},
    };
    for (const auto& [type, name] : cases) EXPECT_EQ(TestManager::CallbackName(type), name);
}

TEST_F(TestManagerTest, ADestroyedScreenNoLongerReceivesCallbacks) {
    MakeScreen();
    FJWSDK& sdk = FJWSDK::Instance();
    // Creating the screen subscribes it once; destroying it must take that subscription away, or
    // the SDK object, which lives on, would call into a screen that is gone.
    EXPECT_EQ(sdk.callbackSafe.Count(), 1u);
    Engine::DestroyImmediate(*root_);
    EXPECT_EQ(sdk.callbackSafe.Count(), 0u);
    // Counted after the screen was destroyed, so the later comparison can reveal a text object
    // made by the message.
    const std::size_t objects = Engine::SceneObject::LiveCount();
    Engine::Messages::Send(FJWSDK::kObjectName, "OnStudyInfoChanged", "after the screen went");
    Frame();
    EXPECT_EQ(Engine::SceneObject::LiveCount(), objects) << "no line was made for a screen that is gone";
}

}  // namespace
}  // namespace TestCode
