#pragma once
// The fixture of the start-up's end-to-end tests: the whole start-up routine against the simulated
// host, the content server on loopback (with the configuration route) and the real downloaded
// modules. The suite keeps one name, GameBootstrapStartupTest, across the files that use it.
//
//     TEST_F(GameBootstrapStartupTest, Something) {
//         GameBootstrap& bootstrap = StartClient();          // content, game server, host, scene
//         config_.Set(R"({"errNo":3,"errstr":"down"})");     // what the configuration route answers
//         ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
//         Click(bootstrap.dialogRetryButton);
//         ASSERT_TRUE(Finished(bootstrap));
//     }
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/Assets.h"
#include "engine/core/Application.h"
#include "engine/core/LogCapture.h"
#include "engine/core/Ref.h"
#include "engine/core/Time.h"
#include "engine/host/SimulatedHost.h"
#include "engine/net/NetworkManager.h"
#include "engine/ui/ComponentTypes.h"
#include "src/bootstrap/GameBootstrap.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "tests/support/EngineFixture.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/ContentServer.h"

namespace GameCode::Bootstrap::Testing {

namespace fs = std::filesystem;
using Core::GameCorePublicAccess;
using Engine::LogLevel;
using Json = nlohmann::ordered_json;
using Tools::ContentSource;

inline constexpr const char* kDevCatalog = "catalog_dev_103501671";
inline constexpr const char* kDefaultConfig =
    R"({"errNo":0,"errstr":"","data":{"avaiable":true,"vorgaCodeVersion":1671}})";
inline constexpr const char* kToken = "token-one";

/// The gate of the test copy of the entry module (VELTO_VARIANT_DIR/gated): its WarmUpSingletons
/// waits until this holds. Main thread only.
extern bool entryGateOpen;

std::vector<std::uint8_t> ReadBytes(const fs::path& path);
std::vector<std::uint8_t> Bytes(const std::string& text);
/// Every captured line, for failure messages.
std::string Lines(const Engine::LogCapture& capture);

struct Tracker {
    std::string event;
    std::string property;
    std::string value;
    bool operator==(const Tracker&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tracker& t);

/// What the content holds beyond the defaults, per test.
struct ContentOptions {
    std::size_t clientBytes = 256 * 1024;
    std::vector<std::string> catalogs{kDevCatalog};
    /// Port written into the network manager template (0: the server picks one).
    int gamePort = 0;
    /// Folder of a test copy of "GameCode.Bootstrap.Hot" to publish instead of the real one.
    std::optional<fs::path> entryModuleDir;
    std::function<void(std::vector<ContentSource>&)> edit;
};

/// Content whose entry module holds WarmUpSingletons until entryGateOpen (and connects nowhere).
ContentOptions WithGatedEntry(ContentOptions options = {});
ContentOptions WithClientBytes(std::size_t bytes);
/// Content whose named module asset holds bytes that are no module (listed with their own digest).
ContentOptions WithBrokenModule(std::string assetName);

/// The configuration route's answer and what it was asked; the content server's thread answers
/// while the test's thread reads and rescripts it.
class ConfigService {
public:
    void Set(std::string answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::string Answer(const std::string& body) {
        std::lock_guard lock(mutex_);
        requests_.push_back(body);
        return answer_;
    }
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t Count() const { return Requests().size(); }

private:
    mutable std::mutex mutex_;
    std::string answer_;
    std::vector<std::string> requests_;
};

class GameBootstrapStartupTest : public Engine::Testing::EngineFixture {
protected:
    static constexpr auto kRealLimit = std::chrono::seconds(60);
    static constexpr float kGenerousWaitSeconds = 600.0f;

    void SetUp() override;
    void TearDown() override;

    // Content and the content server.

    static ContentSource Source(std::string key, std::string name, Engine::AssetType type,
                                std::vector<std::string> labels, std::vector<std::uint8_t> data);
    static std::vector<ContentSource> DemoSources(const ContentOptions& options);
    /// The core's services after the entry's warm-up: all on the client, only the pool life
    /// manager on the server (the others are client-only).
    static bool CoreServicesExist(bool asServer);
    static std::string BundleOf(const ContentSource& source);
    /// Writes the content, starts the content server on it with the configuration route, and
    /// points the asset system at it.
    void Publish(const ContentOptions& options = {});

    // The host.

    /// The host; without autoLogin its login page waits for Login().
    void StartHost(int answerDelayFrames = 0, Json launchParameters = Json{{"isOnline", 0}});
    static Json User();
    /// A bare game server for the client to connect to; it survives the start-up scene load.
    void StartGameServer(std::uint16_t port = 0);
    /// Loads the start-up scene as the executables do and returns its start-up component.
    GameBootstrap& LoadStartupScene(bool serverBuild);
    /// A client start-up with a game server to reach, on freshly published content.
    GameBootstrap& StartClient(ContentOptions options = {});

    // Stepping.

    /// One frame of the hand-driven clock. The clock stands still while the host's HTTP round trip
    /// is under way (the host's own request time-out bounds that), so a slow machine never turns
    /// a quick answer into a time-out.
    void StepFrame();
    /// Steps frames, letting the servers and workers run between them, until done() holds; false
    /// when the real-time limit passes first.
    bool StepUntil(const std::function<bool()>& done, const std::function<void()>& afterFrame = nullptr);
    /// Steps frames until the given seconds of the loop's clock have passed.
    void StepSeconds(double seconds);
    bool Finished(const GameBootstrap& bootstrap);

    // Observations.

    std::vector<std::string> Funcs() const;
    std::vector<Tracker> Trackers() const;
    std::size_t PostRequests() const;
    std::size_t Requested(const std::string& path) const;
    static void Click(const Engine::Ref<Engine::UI::Button>& button);

    Tools::SigningKey key_ = Tools::SigningKey::Generate();
    fs::path content_;
    std::unique_ptr<Tools::ContentServer> server_;
    ConfigService config_;
    std::shared_ptr<Engine::SimulatedHost> host_;
    Engine::Net::NetworkManager* gameServer_ = nullptr;
    bool autoLogin_ = true;
};

}  // namespace GameCode::Bootstrap::Testing
