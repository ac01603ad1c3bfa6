#pragma once
// The demo's status lines: what a player reads on screen, drawn through the UI model on a canvas
// object ("Status", kept across scene loads) and written to the log as each line changes. The
// first line is what the game last reported, with the server a client plays on; the others follow
// the game each frame on a client: players present, the local player's interaction, the music.
//
//     GameCode::UI::StatusLine::Show("Connected");   // logs "[GameCode] Connected"; the first line
//                                                    // reads "Connected (server 127.0.0.1:7770)"
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Text.h"

namespace Engine::Net {
class NetworkManager;
}

namespace GameCode::UI {

class StatusLine : public Engine::Component {
public:
    static constexpr std::string_view kObjectName = "Status";
    static constexpr std::string_view kServerText = " (server ";
    static constexpr std::string_view kDisconnectedText = "Disconnected: ";
    static constexpr std::string_view kPlayersText = "Players present: ";
    static constexpr std::string_view kInteractionText = "Interaction: ";
    static constexpr std::string_view kMusicText = "Music: ";
    static constexpr std::string_view kNoMusic = "none";
    /// Music plays but no scene playlist names it.
    static constexpr std::string_view kUnnamedMusic = "playing";

    enum class Line : std::size_t { Connection, Players, Interaction, Music };
    static constexpr std::size_t kLineCount = 4;

    /// Logs the text and makes it the first line (the status canvas is made on first use).
    static void Show(std::string_view text);

    void Update() override;

private:
    static StatusLine& Panel();
    void Refresh();
    void NoteLostConnection(const Engine::Net::NetworkManager* manager);
    std::string ConnectionText(const Engine::Net::NetworkManager* manager) const;
    /// An empty text hides the line; a changed one is logged unless it is the connection line,
    /// whose reports are logged where they are made.
    void Set(Line line, std::string text);

    std::array<Engine::Ref<Engine::UI::Text>, kLineCount> labels_;
    std::array<std::string, kLineCount> shown_;
    std::string headline_;
    bool sawClient_ = false;
};

}  // namespace GameCode::UI
