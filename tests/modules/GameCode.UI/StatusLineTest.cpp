/*
 * Runs the status line against real NetworkManager objects joined by an in-memory network and
 * checks two outputs: the lines a TerminalPresenter draws from the status canvas, and the
 * "[GameCode] " lines in the log. The fixture makes the managers and a presenter whose writes are
 * kept in a vector. A test has to call StatusLine::Show before it attaches the presenter, since
 * that needs the canvas to exist, and then steps frames before it compares. The client test goes
 * through joining, playing and losing the server.
 */
#include "modules/GameCode.UI/StatusLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/render/Canvas.h"
#include "engine/ui/TerminalPresenter.h"
#include "src/core/audio/GameSceneMusicGroup.h"
#include "src/core/player_interaction/PlayerInteractionController.h"
#include "tests/src/core/audio/GameAudioFixture.h"

namespace GameCode::UI {
namespace {

using Character::PlayerInteractionController;
using Character::PlayerInteractionState;
using Engine::Net::NetworkManager;
using Engine::UI::TerminalPresenter;

constexpr float kStep = 0.1f;

// The controller is what sets a player apart from the "prop" template, which has a NetworkObject
// only.
Engine::SceneObject& BuildPlayer() {
    Engine::SceneObject& player = Engine::SceneObject::Create("Player");
    player.AddComponent<Engine::Net::NetworkObject>();
    player.AddComponent<PlayerInteractionController>();
    return player;
}

// Counts line ends, so "a\nb\n" gives 2, the number of rows the cursor must climb to get back to
// "a".
std::size_t LineCount(const std::string& drawn) {
    return static_cast<std::size_t>(std::count(drawn.begin(), drawn.end(), '\n'));
}

class StatusLineTest : public Core::Testing::GameAudioFixture {
protected:
    void SetUp() override {
        GameAudioFixture::SetUp();
        network_ = std::make_shared<Engine::Net::MemoryNetwork>();
    }

    // Every manager of a test comes from here, because only managers on the same network_ can
    // reach each other.
    NetworkManager& Make(const char* name) {
        auto& manager = Engine::SceneObject::Create(name).AddComponent<NetworkManager>();
        manager.UseMemoryNetwork(network_);
        // The return type is spelled out because a lambda would otherwise deduce a plain
        // SceneObject and try to return a copy.
        manager.RegisterTemplate("player", []() -> Engine::SceneObject& { return BuildPlayer(); });
        manager.RegisterTemplate("prop", []() -> Engine::SceneObject& {
            Engine::SceneObject& prop = Engine::SceneObject::Create("Prop");
            prop.AddComponent<Engine::Net::NetworkObject>();
            return prop;
        });
        return manager;
    }

    /// A drawing presenter of the status canvas, which must exist by now.
    TerminalPresenter& Present() {
        Engine::SceneObject* status = Engine::SceneObject::Find(StatusLine::kObjectName);
        // These are EXPECT checks because gtest's ASSERT macros work only in functions that return
        // void.
        EXPECT_NE(status, nullptr);
        EXPECT_NE(status != nullptr ? status->GetComponent<Engine::Canvas>() : nullptr, nullptr);
        auto& presenter = Engine::SceneObject::Create("Presenter").AddComponent<TerminalPresenter>();
        TerminalPresenter::Options options;
        options.mode = TerminalPresenter::Mode::Terminal;
        // Each call adds one element, which the redraw check later takes as one complete drawing.
        options.write = [this](std::string_view text) { written.emplace_back(text); };
        presenter.SetOptions(std::move(options));
        presenter.SetRoot(status);
        return presenter;
    }

    static std::vector<std::string> GameLines(const Engine::LogCapture& capture) {
        std::vector<std::string> lines = capture.Texts(Engine::LogLevel::Info);
        std::erase_if(lines, [](const std::string& line) { return !line.starts_with("[GameCode] "); });
        return lines;
    }

    std::shared_ptr<Engine::Net::MemoryNetwork> network_;
    std::vector<std::string> written;
};

TEST_F(StatusLineTest, AClientSeesTheGameStateRedrawnInPlaceAndEachChangeInTheLog) {
    Engine::LogCapture capture;
    NetworkManager& client = Make("Client");  // first: the one the status finds
    NetworkManager& server = Make("Server");
    Engine::Net::NetworkObject* mine = nullptr;
    // Subscribed before the client starts, so the join can't be missed. The object stored in mine
    // is the server's copy of the player.
    Engine::Subscription joined =
        server.OnRemoteConnected.Subscribe([&](const auto& connection) { mine = &server.Spawn("player", connection); });
    ASSERT_TRUE(server.StartServer("memory", 0));
    client.address = "memory";
    // The server was started with port 0, so the real port has to be read back from it.
    client.port = server.ServerPort();
    ASSERT_TRUE(client.StartClient());
    ASSERT_TRUE(StepUntil([&] { return client.IsClientStarted(); }, 50, kStep));
    // Drawn lines carry this suffix, while the log lines expected at the end don't.
    const std::string where = " (server memory:" + std::to_string(server.ServerPort()) + ")";
    const std::string connected = "Connected" + where;

    StatusLine::Show("Connected");
    TerminalPresenter& presenter = Present();
    StepFrames(3, kStep);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(presenter.Shown().lines,
              (std::vector<std::string>{connected, "Players present: 1", "Interaction: None"}));

    WarmReady();
    Engine::SceneObject& music = Engine::SceneObject::Create("Scene Music");
    // The group gets its reference and delay while its object is inactive, so both are in place
    // when it is activated.
    music.SetActive(false);
    auto& playlist = music.AddComponent<Core::GameSceneMusicGroup>();
    playlist.musicReferences.emplace_back(kMusicA);
    playlist.playDelay = 0.0f;
    music.SetActive(true);
    // One player and one prop are added, and the count must go from 1 to 2, not 3.
    server.Spawn("player");
    server.Spawn("prop");
    PlayerInteractionController::Of(mine)->SetState(PlayerInteractionState::Hugging, -1);
    StepFrames(5, kStep);
    EXPECT_EQ(presenter.Shown().lines,
              (std::vector<std::string>{connected, "Players present: 2", "Interaction: Hugging", "Music: music/a"}));

    server.StopServer();
    ASSERT_TRUE(StepUntil([&] { return !client.IsClientStarted(); }, 50, kStep));
    StepFrames(2, kStep);
    // Losing the server drops the player and interaction lines, but the music line stays.
    EXPECT_EQ(presenter.Shown().lines,
              (std::vector<std::string>{"Disconnected: ServerStopped" + where, "Music: music/a"}));

    ASSERT_GE(written.size(), 3u);
    for (std::size_t i = 1; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        // ESC[nF moves the cursor up n lines and ESC[J clears from there down. After a drawing of
        // three lines the next must begin with ESC[3F.
        EXPECT_TRUE(written[i].starts_with("\x1b[" + std::to_string(LineCount(written[i - 1])) + "F\x1b[J"))
            << "each redraw starts over the lines drawn before it";
    }
    // Each change is logged once, however many frames pass. "Music: none" is logged although the
    // canvas shows no music line at that point.
    EXPECT_EQ(GameLines(capture), (std::vector<std::string>{
                                      "[GameCode] Connected",
                                      "[GameCode] Players present: 1",
                                      "[GameCode] Interaction: None",
                                      "[GameCode] Music: none",
                                      "[GameCode] Music: music/a",
                                      "[GameCode] Players present: 2",
                                      "[GameCode] Interaction: Hugging",
                                      "[GameCode] Disconnected: ServerStopped",
                                  }));
}

// With no client side, the canvas has just the reported text. The second Show replaces the first
// on the canvas, while the log keeps both.
TEST_F(StatusLineTest, AServerShowsOnlyWhatTheGameReports) {
    Engine::LogCapture capture;
    NetworkManager& server = Make("Server");
    ASSERT_TRUE(server.StartServer("memory", 0));

    StatusLine::Show("Listening on port 7770");
    TerminalPresenter& presenter = Present();
    StepFrames(3, kStep);
    StatusLine::Show("Server ready");
    StepFrames(3, kStep);

    EXPECT_EQ(presenter.Shown().lines, std::vector<std::string>{"Server ready"});
    EXPECT_EQ(GameLines(capture),
              (std::vector<std::string>{"[GameCode] Listening on port 7770", "[GameCode] Server ready"}));
}

}  // namespace
}  // namespace GameCode::UI
