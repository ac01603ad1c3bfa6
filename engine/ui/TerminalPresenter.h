#pragma once
// Shows a user-interface subtree on a text console. On a terminal it redraws the visible
// elements in place (filled images as bars, labels without their rich-text tags, buttons as
// numbered choices picked with the keys 1 to 9); on any other output it writes one plain line
// per change instead, at most four a second unless the choices change.
//
//     auto& presenter = Engine::SceneObject::Create("Presenter").AddComponent<Engine::UI::TerminalPresenter>();
//     presenter.SetOptions(Engine::UI::TerminalPresenter::ForStandardStreams(/*readKeys=*/true));
//     presenter.SetRoot(loadingScreen);                    // or SetRoots({loadingScreen, statusCanvas})
//     // each late update: keys are read, the screen is composed and shown when it changed
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

namespace Engine::UI {

class TerminalPresenter : public Component {
public:
    static constexpr int kBarWidth = 30;
    /// Least real time between two redraws on a terminal, and between two plain lines.
    static constexpr double kTerminalIntervalSeconds = 0.05;
    static constexpr double kPlainIntervalSeconds = 0.25;
    static constexpr std::string_view kPlainPrefix = "[UI] ";
    /// Draws after the late updates that move the screen.
    static constexpr int kExecutionOrder = 1000;

    enum class Mode { Terminal, Plain };

    struct Options {
        Mode mode = Mode::Plain;
        /// Receives the output text; none: nothing is written.
        std::function<void(std::string_view)> write;
        /// The next pressed key or none; none: no keys are read.
        std::function<std::optional<char>()> readKey;
    };

    /// What one frame shows: its lines top to bottom and the choices in key order.
    struct Screen {
        std::vector<std::string> lines;
        std::vector<Ref<Button>> buttons;
        bool operator==(const Screen&) const = default;
    };

    /// Terminal mode when standard output is a terminal, else plain; writes to standard output;
    /// reads keys from standard input only when asked and standard input is a terminal.
    static Options ForStandardStreams(bool readKeys);

    /// The visible elements under root (itself included), depth first: objects active in the
    /// hierarchy whose canvas-group alpha is above 0. An empty screen for a missing root.
    static Screen Compose(const SceneObject* root);
    /// The roots' screens one after the other, in the roots' order; dead roots add nothing.
    static Screen Compose(std::span<const Ref<SceneObject>> roots);
    /// "[#####-----]" with round(fill × width) marks.
    static std::string Bar(float fill, int width = kBarWidth);

    void SetOptions(Options options) { options_ = std::move(options); }
    void SetRoot(Ref<SceneObject> root) { roots_ = {std::move(root)}; }
    void SetRoots(std::vector<Ref<SceneObject>> roots) { roots_ = std::move(roots); }
    const Screen& Shown() const { return shown_; }

    /// Presses the choice of a key of the screen shown last ('1' the first); false when the key
    /// names no choice that can be clicked.
    bool PressKey(char key);

    int ExecutionOrder() const override { return kExecutionOrder; }
    void LateUpdate() override;

private:
    void ReadKeys();
    void Present(Screen screen);
    void DrawOnTerminal(const Screen& screen);
    void WritePlain(const Screen& screen);

    Options options_;
    std::vector<Ref<SceneObject>> roots_;
    Screen shown_;
    std::size_t drawnLines_ = 0;
    std::optional<double> lastWrite_;
};

}  // namespace Engine::UI
