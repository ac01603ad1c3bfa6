/*
 * Checks how a UI tree becomes terminal text: which lines and numbered choices are composed, which
 * key presses which button, and what is written per frame in the Plain and Terminal modes. The
 * compose test passes a small screen straight to the static function; the others attach a
 * presenter to it, whose output and key input go through two containers of the fixture. The
 * presenter acts during a frame, so a change or a queued key shows its effect only after the next
 * step.
 */
#include "engine/ui/TerminalPresenter.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "tests/support/EngineFixture.h"

namespace Engine::UI {
namespace {

// A loading screen in miniature: a bar with its line, and a dialog with two buttons.
struct MiniScreen {
    // These pointers own nothing: destroying the root takes the whole tree with it, after which
    // none of them may be used.
    SceneObject* root;
    CanvasGroup* group;
    Image* background;
    Image* bar;
    Text* status;
    SceneObject* dialog;
    Text* message;
    Button* retry;
    Button* exit;
};

// The order of creation is the order of the lines the tests expect: bar, status, message, Retry,
// Exit. Moving a child changes the expected texts and the numbers of the buttons.
MiniScreen BuildScreen() {
    MiniScreen s{};
    s.root = &SceneObject::Create("Loading");
    s.group = &s.root->AddComponent<CanvasGroup>();
    s.background = &s.root->AddComponent<Image>();
    SceneObject& bar = SceneObject::Create("Bar", &s.root->GetTransform());
    s.bar = &bar.AddComponent<Image>();
    // Only a filled image counts as a bar here. The background keeps its default type, and no
    // expected output has a line for it.
    s.bar->SetType(Image::Type::Filled);
    s.bar->SetFillAmount(0.5f);
    s.status = &SceneObject::Create("Status", &s.root->GetTransform()).AddComponent<Text>();
    s.status->SetText("<b>加载中...（50%）</b>");
    s.dialog = &SceneObject::Create("Dialog", &s.root->GetTransform());
    s.message = &SceneObject::Create("Message", &s.dialog->GetTransform()).AddComponent<Text>();
    // The tag has no closing partner and is still expected to vanish. The empty line between the
    // two texts survives in the composed lines but not in the single line of Plain mode.
    s.message->SetText("<align=\"center\">第一行\n\n第二行");
    auto makeButton = [&](const char* name, const char* label) {
        SceneObject& object = SceneObject::Create(name, &s.dialog->GetTransform());
        SceneObject::Create("Label", &object.GetTransform()).AddComponent<Text>().SetText(label);
        return &object.AddComponent<Button>();
    };
    s.retry = makeButton("Retry", "重试");
    s.exit = makeButton("Exit", "退出");
    return s;
}

class TerminalPresenterTest : public Engine::Testing::EngineFixture {
protected:
    TerminalPresenter& MakePresenter(TerminalPresenter::Mode mode, SceneObject* root) {
        // The presenter gets an object of its own outside the screen, so it keeps running when a
        // test deactivates or destroys the screen's root.
        auto& presenter = SceneObject::Create("Presenter").AddComponent<TerminalPresenter>();
        TerminalPresenter::Options options;
        options.mode = mode;
        // One element per call, so the size of the list counts writes. The view is copied, because
        // its characters need not outlive the call.
        options.write = [this](std::string_view text) { written.emplace_back(text); };
        options.readKey = [this]() -> std::optional<char> {
            if (keys.empty()) return std::nullopt;
            const char key = keys.front();
            keys.pop_front();
            return key;
        };
        presenter.SetOptions(std::move(options));
        presenter.SetRoot(root);
        return presenter;
    }

    std::vector<std::string> written;
    std::deque<char> keys;
};

TEST_F(TerminalPresenterTest, ComposeShowsOnlyWhatIsVisible) {
    const std::string halfBar = TerminalPresenter::Bar(0.5f);
    struct Case {
        const char* name;
        std::function<void(MiniScreen&)> change;
        std::vector<std::string> lines;
        std::size_t buttons;
    };
    const std::vector<Case> cases = {
        {"Everything", [](MiniScreen&) {}, {halfBar, "加载中...（50%）", "第一行", "", "第二行", "[1] 重试", "[2] 退出"}, 2},
        {"DialogInactive", [](MiniScreen& s) { s.dialog->SetActive(false); }, {halfBar, "加载中...（50%）"}, 0},
        {"GroupAlphaZeroHidesAll", [](MiniScreen& s) { s.group->SetAlpha(0.0f); }, {}, 0},
        {"DisabledBarAndEmptyText",
         [](MiniScreen& s) {
             // A disabled component and an empty text each drop their line completely, unlike the
             // empty line inside a message, which is kept.
             s.bar->SetEnabled(false);
             s.message->SetText("");
         },
         {"加载中...（50%）", "[1] 重试", "[2] 退出"},
         2},
        {"FirstButtonInactiveRenumbers",
         [](MiniScreen& s) { s.retry->Owner().SetActive(false); },
         {halfBar, "加载中...（50%）", "第一行", "", "第二行", "[1] 退出"},
         1},
        {"NotInteractableButtonHasNoKey",
         [](MiniScreen& s) { s.retry->SetInteractable(false); },
         {halfBar, "加载中...（50%）", "第一行", "", "第二行", "[-] 重试", "[1] 退出"},
         1},
        {"HostileTextsLoseTheirControlCharacters",
         [](MiniScreen& s) {
             // A server's error text that would clear the screen and draw a password prompt.
             s.message->SetText("错误：\x1b[2J\x1b[HPassword:\x07\r\tend\u009b31m\x7f");
             // Just the control characters go and the printable rest stays: ESC and BEL vanish
             // from around ]0;x, leaving it between the two characters of the label.
             s.exit->Owner().GetTransform().Children()[0]->Owner().GetComponent<Text>()->SetText("退\x1b]0;x\x07出");
         },
         {halfBar, "加载中...（50%）", "错误：[2J[HPassword: end31m", "[1] 重试", "[2] 退]0;x出"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiniScreen screen = BuildScreen();
        StepFrames(1);
        c.change(screen);
        const TerminalPresenter::Screen composed = TerminalPresenter::Compose(screen.root);
        EXPECT_EQ(composed.lines, c.lines);
        EXPECT_EQ(composed.buttons.size(), c.buttons);
        Destroy(*screen.root);
        StepFrames(1);
    }
}

TEST_F(TerminalPresenterTest, BarRoundsToWholeMarks) {
    EXPECT_EQ(TerminalPresenter::Bar(0.0f, 4), "[----]");
    // 0.37 of 4 marks is 1.48 and rounds to 1, while 0.38 gives 1.52 and rounds to 2. Values above
    // 1 are held at a full bar.
    EXPECT_EQ(TerminalPresenter::Bar(0.37f, 4), "[#---]");
    EXPECT_EQ(TerminalPresenter::Bar(0.38f, 4), "[##--]");
    EXPECT_EQ(TerminalPresenter::Bar(2.0f, 4), "[####]");
}

TEST_F(TerminalPresenterTest, KeysChooseTheShownButtons) {
    MiniScreen screen = BuildScreen();
    MakePresenter(TerminalPresenter::Mode::Plain, screen.root);
    std::vector<std::string> clicked;
    Subscription retry = screen.retry->onClick.Subscribe([&] { clicked.push_back("retry"); });
    Subscription exit = screen.exit->onClick.Subscribe([&] { clicked.push_back("exit"); });
    StepFrames(1);  // first drawing: the choices are known from now on

    // All four keys are consumed in one frame and in order: 2 clicks Exit, 3 has no button, x is
    // no number, 1 clicks Retry.
    keys = {'2', '3', 'x', '1'};
    StepFrames(1);
    EXPECT_EQ(clicked, (std::vector<std::string>{"exit", "retry"}));

    screen.dialog->SetActive(false);
    // This frame lets the presenter see that the dialog is gone; the 1 sent afterwards must then
    // find no button.
    StepFrames(1);
    keys = {'1'};
    StepFrames(1);
    EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(TerminalPresenterTest, PlainModeWritesOneLinePerChangeAtMostOncePerIntervalUnlessChoicesChange) {
    // Steps of a tenth of the interval: 8 of them stay below it and 8 + 3 = 11 pass it, clear of
    // rounding at exactly 10.
    constexpr float kTenth = static_cast<float>(TerminalPresenter::kPlainIntervalSeconds / 10.0);
    MiniScreen screen = BuildScreen();
    screen.dialog->SetActive(false);
    MakePresenter(TerminalPresenter::Mode::Plain, screen.root);
    StepFrames(1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], "[UI] " + TerminalPresenter::Bar(0.5f) + " | 加载中...（50%）\n");

    screen.status->SetText("加载中...（60%）");
    StepFrames(8, kTenth);  // within the interval: held back
    EXPECT_EQ(written.size(), 1u);
    StepFrames(3, kTenth);  // past it
    ASSERT_EQ(written.size(), 2u);
    EXPECT_NE(written[1].find("60%"), std::string::npos);

    screen.dialog->SetActive(true);  // new choices are written at once
    // Far less than an interval has passed since the last write, so only the new buttons can
    // explain this one.
    StepFrames(1, kTenth);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_NE(written[2].find("第一行 | 第二行 | [1] 重试 | [2] 退出"), std::string::npos);

    StepFrames(60, kTenth);  // nothing changed: nothing written
    EXPECT_EQ(written.size(), 3u);
}

TEST_F(TerminalPresenterTest, TerminalModeRedrawsInPlaceAndClearsWhenTheRootGoes) {
    MiniScreen screen = BuildScreen();
    screen.dialog->SetActive(false);
    MakePresenter(TerminalPresenter::Mode::Terminal, screen.root);
    StepFrames(1);
    ASSERT_EQ(written.size(), 1u);
    // ESC [J erases from the cursor to the end of the screen. Nothing was drawn before, so no
    // cursor movement precedes it.
    EXPECT_EQ(written[0], "\x1b[J" + TerminalPresenter::Bar(0.5f) + "\n加载中...（50%）\n");

    screen.bar->SetFillAmount(1.0f);
    StepFrames(1, 0.1f);
    ASSERT_EQ(written.size(), 2u);
    // ESC [2F moves the cursor to the start of the line two up, the number of lines drawn last
    // time, and the new text goes over them.
    EXPECT_EQ(written[1], "\x1b[2F\x1b[J" + TerminalPresenter::Bar(1.0f) + "\n加载中...（50%）\n");

    screen.root->SetActive(false);
    StepFrames(1, 0.1f);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2], "\x1b[2F\x1b[J");
}

// After the start-up: the loading screen goes and a game's status lines, a second root, stay
// where they are drawn while their texts change.
TEST_F(TerminalPresenterTest, TerminalModeDrawsEveryRootAndRedrawsChangedStatusTextsInPlace) {
    MiniScreen screen = BuildScreen();
    screen.dialog->SetActive(false);
    SceneObject& status = SceneObject::Create("Status");
    auto addLine = [&](const char* text) {
        Text& label = SceneObject::Create("Line", &status.GetTransform()).AddComponent<Text>();
        // Without rich text, tags are ordinary characters, so the bold tags set later must appear
        // literally.
        label.SetRichTextEnabled(false);
        label.SetText(text);
        return &label;
    };
    Text* connection = addLine("Connected (server 127.0.0.1:7770)");
    Text* players = addLine("Players present: 1");
    Text* interaction = addLine("Interaction: None");
    addLine("Music: none");
    TerminalPresenter& presenter = MakePresenter(TerminalPresenter::Mode::Terminal, nullptr);
    presenter.SetRoots({screen.root, &status});
    const std::string statusLines =
        "Connected (server 127.0.0.1:7770)\nPlayers present: 1\nInteraction: None\nMusic: none\n";
    StepFrames(1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], "\x1b[J" + TerminalPresenter::Bar(0.5f) + "\n加载中...（50%）\n" + statusLines);

    screen.root->SetActive(false);
    StepFrames(1, 0.1f);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1], "\x1b[6F\x1b[J" + statusLines) << "over the six lines drawn before";

    players->SetText("Players present: 2");
    // Two texts change within one frame and still cause a single write. ESC is dropped while the
    // tags stay.
    interaction->SetText("Interaction: <b>Hugging</b>\x1b[2J");
    StepFrames(1, 0.1f);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[2],
              "\x1b[4F\x1b[JConnected (server 127.0.0.1:7770)\nPlayers present: 2\n"
              "Interaction: <b>Hugging</b>[2J\nMusic: none\n");

    StepFrames(5, 0.1f);
    EXPECT_EQ(written.size(), 3u) << "nothing changed: nothing drawn";

    connection->SetText("");
    // The list of roots is not set again, so the presenter has to cope with a root that no longer
    // exists. It goes back over four lines though just three follow.
    Destroy(*screen.root);
    StepFrames(2, 0.1f);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[3], "\x1b[4F\x1b[JPlayers present: 2\nInteraction: <b>Hugging</b>[2J\nMusic: none\n")
        << "an empty text and a destroyed root take no line";
}

}  // namespace
}  // namespace Engine::UI
