/*
 * Turns scene objects into lines of text and numbered choices, and writes them out when they
 * differ from the screen written last. Each late update applies the waiting keys to that last
 * screen, composes a new one from the roots and hands it to Present, which limits the rate and
 * picks terminal or plain output. The last screen is the shared state: it decides whether anything
 * changed and which button a digit stands for.
 */
#include "engine/ui/TerminalPresenter.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/TerminalInput.h"
#include "engine/ui/Text.h"

namespace Engine::UI {
namespace {

constexpr std::string_view kClearToEnd = "\x1b[J";
/// A button that cannot be clicked now: shown, but without a key.
constexpr std::string_view kUnavailableChoice = "[-] ";

// Texts come from servers too: a control character left in would let one move the cursor, clear
// the screen or draw over the loading screen. C0, DEL and the two-byte UTF-8 forms of C1 go;
// a tab becomes a blank.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\t') {
            out.push_back(' ');
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // Skips the second byte too, so the pair C2 9B vanishes whole, while é (C3 A9) fails
            // the test and keeps both its bytes.
            ++i;
        } else if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(text[i]);
        }
    }
    return out;
}

void AddTextLines(const std::string& text, std::vector<std::string>& lines) {
    std::size_t start = 0;
    // Splitting comes before Printable, which would drop the line breaks. With <=, "a\n" gives the
    // lines "a" and "", and an empty text gives one empty line.
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(Printable(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

void ComposeObject(const SceneObject& object, TerminalPresenter::Screen& screen) {
    if (!object.ActiveInHierarchy()) return;
    // One zero factor makes the whole alpha product zero, so testing each level on the way down is
    // enough; returning here hides the children too.
    for (const CanvasGroup* group : object.GetComponents<CanvasGroup>()) {
        if (group->Enabled() && group->Alpha() <= 0.0f) return;
    }
    if (Button* button = object.GetComponent<Button>()) {
        const Text* label = button->Label();
        const std::string text = label != nullptr ? Printable(label->PlainText()) : std::string();
        if (button->CanBeClicked()) {
            screen.buttons.emplace_back(button);
            // Numbered after the button is added, so the first choice reads [1] and matches the
            // key '1' in PressKey.
            screen.lines.push_back(std::string("[").append(std::to_string(screen.buttons.size())).append("] ").append(text));
        } else {
            screen.lines.push_back(std::string(kUnavailableChoice) + text);
        }
        return;  // the label belongs to the choice
    }
    for (const Image* image : object.GetComponents<Image>()) {
        if (image->Enabled() && image->ImageType() == Image::Type::Filled) {
            screen.lines.push_back(TerminalPresenter::Bar(image->FillAmount()));
        }
    }
    for (const Text* label : object.GetComponents<Text>()) {
        if (label->Enabled() && !label->GetText().empty()) AddTextLines(label->PlainText(), screen.lines);
    }
    for (const Transform* child : object.GetTransform().Children()) ComposeObject(child->Owner(), screen);
}

/// Moves the cursor to the start of the line `lines` above.
std::string CursorUp(std::size_t lines) { return "\x1b[" + std::to_string(lines) + "F"; }

}  // namespace

TerminalPresenter::Options TerminalPresenter::ForStandardStreams(bool readKeys) {
    Options options;
    options.mode = ::isatty(STDOUT_FILENO) == 1 ? Mode::Terminal : Mode::Plain;
    options.write = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    if (readKeys && TerminalInput::IsTerminal()) {
        // std::function needs a copyable callable and TerminalInput cannot be copied, so copies of
        // the lambda share one instance; the terminal is restored when the last copy goes.
        auto keys = std::make_shared<TerminalInput>();
        options.readKey = [keys] { return keys->ReadKey(); };
    }
    return options;
}

TerminalPresenter::Screen TerminalPresenter::Compose(const SceneObject* root) {
    Screen screen;
    if (root != nullptr) ComposeObject(*root, screen);
    return screen;
}

TerminalPresenter::Screen TerminalPresenter::Compose(std::span<const Ref<SceneObject>> roots) {
    Screen screen;
    for (const Ref<SceneObject>& root : roots) {
        if (const SceneObject* object = root.Get()) ComposeObject(*object, screen);
    }
    return screen;
}

std::string TerminalPresenter::Bar(float fill, int width) {
    const float limited = std::isnan(fill) ? 0.0f : std::fmin(std::fmax(fill, 0.0f), 1.0f);
    // Halves round up: a fill of 0.25 at width 30 gives 7.5, so 8 marks and 22 dashes.
    const int marks = static_cast<int>(std::lround(limited * static_cast<float>(width)));
    std::string bar;
    bar.reserve(static_cast<std::size_t>(width) + 2);
    bar.append(1, '[').append(static_cast<std::size_t>(marks), '#');
    return bar.append(static_cast<std::size_t>(width - marks), '-').append(1, ']');
}

bool TerminalPresenter::PressKey(char key) {
    if (key < '1' || key > '9') return false;
    const auto index = static_cast<std::size_t>(key - '1');
    if (index >= shown_.buttons.size()) return false;
    Button* button = shown_.buttons[index].Get();
    return button != nullptr && button->Click();
}

void TerminalPresenter::LateUpdate() {
    // Keys go first so that they meet the screen the user was looking at, and what a click changes
    // can already appear in the screen composed next.
    ReadKeys();
    Present(Compose(roots_));
}

void TerminalPresenter::ReadKeys() {
    if (!options_.readKey) return;
    while (std::optional<char> key = options_.readKey()) PressKey(*key);
}

void TerminalPresenter::Present(Screen screen) {
    if (screen == shown_) return;
    const bool choicesChanged = screen.buttons != shown_.buttons;
    const double now = Time::RealtimeSinceStartup();
    const double interval = options_.mode == Mode::Terminal ? kTerminalIntervalSeconds : kPlainIntervalSeconds;
    // A screen held back here is not stored in shown_, so the next update compares against the old
    // one again and the latest state gets out once the interval is over. In plain mode, after a
    // write at 10.0 s a change at 10.1 s waits until 10.25 s, unless the choices changed.
    if (!choicesChanged && lastWrite_ && now - *lastWrite_ < interval) return;
    lastWrite_ = now;
    if (options_.mode == Mode::Terminal) {
        DrawOnTerminal(screen);
    } else {
        WritePlain(screen);
    }
    shown_ = std::move(screen);
}

void TerminalPresenter::DrawOnTerminal(const Screen& screen) {
    std::string text;
    // The cursor rests below the last drawn line, so going up by the old line count reaches the
    // top of the old drawing. Zero is left out because terminals read a count of 0 as 1.
    if (drawnLines_ > 0) text += CursorUp(drawnLines_);
    text += kClearToEnd;
    for (const std::string& line : screen.lines) text += line + "\n";
    drawnLines_ = screen.lines.size();
    if (options_.write) options_.write(text);
}

void TerminalPresenter::WritePlain(const Screen& screen) {
    std::string text;
    for (const std::string& line : screen.lines) {
        if (line.empty()) continue;
        // The lines "A", "" and "B" come out as "[UI] A | B".
        text += text.empty() ? std::string(kPlainPrefix) : std::string(" | ");
        text += line;
    }
    if (text.empty() || !options_.write) return;
    options_.write(text + "\n");
}

}  // namespace Engine::UI
