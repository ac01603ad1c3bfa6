/*
 * Puts the terminal on standard input into a mode without line buffering or echo for the object's
 * lifetime, and polls it for single bytes. The constructor saves the settings that the destructor
 * puts back.
 */
#include "engine/ui/TerminalInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Engine::UI {

bool TerminalInput::IsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

TerminalInput::TerminalInput() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) throw std::system_error(errno, std::generic_category(), "tcgetattr");
    termios raw = saved_;
    // Keys arrive one by one without echo; Ctrl-C still raises its signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at zero a read returns at once, even when no byte is there.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        throw std::system_error(errno, std::generic_category(), "tcsetattr");
    }
}

TerminalInput::~TerminalInput() { ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }

std::optional<char> TerminalInput::ReadKey() {
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    // A zero time-out makes poll only look, so a frame loop is not held up.
    if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) return std::nullopt;
    char key = 0;
    if (::read(STDIN_FILENO, &key, 1) != 1) return std::nullopt;
    return key;
}

}  // namespace Engine::UI
