#pragma once
// The demo's status line: what a player would read on screen, written to the log.
//
//     GameCode::UI::StatusLine::Show("Server ready");   // logs "[GameCode] Server ready"
#include <string_view>

namespace GameCode::UI {

class StatusLine {
public:
    static void Show(std::string_view text);
};

}  // namespace GameCode::UI
