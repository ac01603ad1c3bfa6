#pragma once
// Single key presses from a terminal on standard input: while it lives, the terminal delivers
// keys at once and without echo; reading never blocks. Restores the terminal when destroyed.
//
//     if (Engine::UI::TerminalInput::IsTerminal()) {
//         auto keys = std::make_shared<Engine::UI::TerminalInput>();
//         while (std::optional<char> key = keys->ReadKey()) Handle(*key);
//     }
#include <optional>

#include <termios.h>

namespace Engine::UI {

class TerminalInput {
public:
    /// Standard input is a terminal.
    static bool IsTerminal();

    /// Switches standard input to key-at-a-time mode; throws std::system_error when it cannot.
    TerminalInput();
    ~TerminalInput();
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    /// The next pressed key, or none when no key is waiting.
    std::optional<char> ReadKey();

private:
    termios saved_{};
};

}  // namespace Engine::UI
