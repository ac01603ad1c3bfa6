// The whole start-up routine against the simulated host, the content server on loopback (with
// the configuration route) and the real downloaded modules.
#include "src/bootstrap/GameBootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/Assets.h"
#include "engine/assets/SceneAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"
#include "engine/host/DedicatedServerHostTransport.h"
#include "engine/host/HostBridge.h"
#include "engine/host/SimulatedHost.h"
#include "engine/net/NetworkManager.h"
#include "engine/render/Camera.h"
#include "engine/ui/ComponentTypes.h"
#include "src/bootstrap/GameBootstrapHotCode.h"
#include "src/core/GameCorePublicAccess.h"
#include "src/core/GameVersions.h"
#include "src/core/SceneComponentTypes.h"
#include "src/core/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/VeltoFadeOutSystem.h"
#include "src/core/VeltoHitGlowSystem.h"
#include "src/core/audio/GameAudioComponentTypes.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/fx/FxComponentTypes.h"
#include "src/localization/LocalizationDictionary.h"
#include "tests/support/EngineFixture.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/ContentServer.h"

// The gate of the test copy of the entry module (VELTO_VARIANT_DIR/gated): its WarmUpSingletons
// waits until this holds. Main thread only.
static bool entryGateOpen = true;
extern "C" bool VeltoTestEntryGateOpen() { return entryGateOpen; }

namespace GameCode::Bootstrap {
namespace {

namespace fs = std::filesystem;
using Core::GameCorePublicAccess;
using Core::GameVersions;
using Engine::LogLevel;
using Json = nlohmann::ordered_json;
using Tools::ContentSource;

constexpr const char* kDevCatalog = "catalog_dev_103501671";
constexpr const char* kDefaultConfig = R"({"errNo":0,"errstr":"","data":{"avaiable":true,"vorgaCodeVersion":1671}})";
constexpr const char* kToken = "token-one";
constexpr const char* kEnvironment[] = {"ForceCodeVersion", "ServiceEndpoint", "ServiceAppId", "ServiceIsOnline",
                                        "ServiceIsGray",    "ServerVC",        "RoomType"};
constexpr const char* kModules[] = {"GameCode.Data",    "ServerCode.API", "ClientCode.API",        "GameCode.Character",
                                    "GameCode.Network", "GameCode.UI",    "GameCode.Bootstrap.Hot"};

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

/// Every captured line, for failure messages.
std::string Lines(const Engine::LogCapture& capture) {
    std::string all;
    for (const Engine::LogLine& line : capture.Lines()) {
        all += std::string(Engine::ToString(line.level)) + ": " + line.text + "\n";
    }
    return all;
}

struct Tracker {
    std::string event;
    std::string property;
    std::string value;
    bool operator==(const Tracker&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Tracker& t) {
    return out << t.event << "{" << t.property << "=" << t.value << "}";
}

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
ContentOptions WithGatedEntry(ContentOptions options = {}) {
    options.entryModuleDir = fs::path(VELTO_VARIANT_DIR) / "gated";
    return options;
}

ContentOptions WithClientBytes(std::size_t bytes) {
    ContentOptions options;
    options.clientBytes = bytes;
    return options;
}

/// Content whose named module asset holds bytes that are no module (listed with their own digest).
ContentOptions WithBrokenModule(std::string assetName) {
    ContentOptions options;
    options.edit = [assetName](std::vector<ContentSource>& sources) {
        for (ContentSource& source : sources) {
            if (source.name == assetName) source.data = Bytes("not a module");
        }
    };
    return options;
}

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

    void SetUp() override {
        EngineFixture::SetUp();
        for (const char* name : kEnvironment) ::unsetenv(name);
        Engine::Assets::Reset();
        Engine::Assets::TestControls().Reset();
        GameCorePublicAccess::ResetForTests();
        GameVersions::OverrideCodeVersion.reset();
        Engine::Application::SetIdentifier("com.tormavel.game");
        Engine::Application::SetVersion("2.3.4");
        Engine::Time::SetTimeScale(1.0f);
        Engine::UI::RegisterComponentTypes();
        Engine::Net::NetworkManager::RegisterComponentType();
        GameCode::Core::GameAudioComponentTypes::Register();
        GameCode::Core::SceneComponentTypes::Register();
        GameCode::Fx::FxComponentTypes::Register();
        GameCode::Localization::LocalizationDictionary::RegisterComponentTypes();
        config_.Set(kDefaultConfig);
        entryGateOpen = true;
    }

    void TearDown() override {
        Engine::FrameLoop::ResetWorld();
        Engine::HostBridge::Install(nullptr);
        host_.reset();
        if (server_) server_->Stop();
        Engine::Assets::Reset();
        for (const char* name : kEnvironment) ::unsetenv(name);
        GameVersions::OverrideCodeVersion.reset();
        Engine::Time::SetTimeScale(1.0f);
        Engine::Application::SetIdentifier("");
        EngineFixture::TearDown();
    }

    // Content and the content server.

    static ContentSource Source(std::string key, std::string name, Engine::AssetType type,
                                std::vector<std::string> labels, std::vector<std::uint8_t> data) {
        return {.key = std::move(key), .name = std::move(name), .type = type, .labels = std::move(labels),
                .data = std::move(data)};
    }

    static std::vector<ContentSource> DemoSources(const ContentOptions& options) {
        const fs::path content = VELTO_CONTENT_DIR;
        const std::vector<std::string> code{"hot_runtime", "hotdll", "client", "server"};
        std::vector<ContentSource> sources;
        for (const char* module : kModules) {
            const bool replaced = options.entryModuleDir && std::string_view(module) == "GameCode.Bootstrap.Hot";
            const fs::path folder = replaced ? *options.entryModuleDir : fs::path(VELTO_MODULE_DIR);
            for (const char* extension : {".so", ".pdb"}) {
                const std::string name = std::string(module) + extension;
                sources.push_back(Source("hotdll/" + name, name, Engine::AssetType::Bytes, code, ReadBytes(folder / name)));
            }
        }
        sources.push_back(Source("metadll/GameScriptMetadata", "GameScriptMetadata.json", Engine::AssetType::Text,
                                 {"hot_runtime", "metadll", "client", "server"},
                                 ReadBytes(fs::path(VELTO_MODULE_DIR) / "GameScriptMetadata.json")));
        Json manager = Json::parse(ReadBytes(content / "templates/network_manager.json"));
        manager["components"][0]["fields"]["port"] = options.gamePort;
        const std::vector<std::string> base{"client", "server"};
        sources.push_back(Source("prefab/network_manager", "network_manager", Engine::AssetType::Template, base,
                                 Bytes(manager.dump())));
        sources.push_back(Source("prefab/camera", "camera", Engine::AssetType::Template, base,
                                 ReadBytes(content / "templates/camera.json")));
        sources.push_back(Source("prefab/event_system", "event_system", Engine::AssetType::Template, base,
                                 ReadBytes(content / "templates/event_system.json")));
        sources.push_back(Source("scene/scene_void", "scene_void", Engine::AssetType::Scene, base,
                                 ReadBytes(content / "scenes/scene_void.json")));
        sources.push_back(Source("singleton/game_audio_manager", "game_audio_manager", Engine::AssetType::Template,
                                 {"client"}, ReadBytes(content / "templates/game_audio_manager.json")));
        sources.push_back(Source("art/client_pack", "client_pack", Engine::AssetType::Bytes, {"client"},
                                 std::vector<std::uint8_t>(options.clientBytes, 0x5a)));
        sources.push_back(Source("data/server_rules", "server_rules", Engine::AssetType::Text, {"server"},
                                 ReadBytes(content / "data/server_rules.json")));
        return sources;
    }

    /// The core's services after the entry's warm-up: all on the client, only the pool life
    /// manager on the server (the others are client-only).
    static bool CoreServicesExist(bool asServer) {
        Core::VeltoAsyncSceneObjectPoolLifeManager* pools = nullptr;
        Core::VeltoHitGlowSystem* glow = nullptr;
        Core::VeltoFadeOutSystem* fade = nullptr;
        Core::GameAudioManagerSingleton* audio = nullptr;
        const bool client = Core::VeltoHitGlowSystem::TryGetSingleton(glow) &&
                            Core::VeltoFadeOutSystem::TryGetSingleton(fade) &&
                            Core::GameAudioManagerSingleton::TryGetSingleton(audio);
        const bool none = glow == nullptr && fade == nullptr && audio == nullptr;
        return Core::VeltoAsyncSceneObjectPoolLifeManager::TryGetSingleton(pools) && (asServer ? none : client);
    }

    static std::string BundleOf(const ContentSource& source) {
        if (source.key.starts_with("hotdll/") || source.key.starts_with("metadll/")) return "code.bundle";
        if (source.key.starts_with("art/")) return "client_art.bundle";
        if (source.key.starts_with("data/")) return "server_data.bundle";
        return "base.bundle";
    }

    /// Writes the content, starts the content server on it with the configuration route, and
    /// points the asset system at it.
    void Publish(const ContentOptions& options = {}) {
        std::vector<ContentSource> sources = DemoSources(options);
        if (options.edit) options.edit(sources);
        Tools::ContentBuilder builder;
        for (ContentSource& source : sources) builder.Add(BundleOf(source), source);
        content_ = TestFolder() / "content";
        for (const std::string& catalog : options.catalogs) {
            Tools::ContentBuilder::Output output;
            std::string error;
            ASSERT_TRUE(builder.TryWrite(content_, catalog, key_, output, error)) << error;
        }
        server_ = std::make_unique<Tools::ContentServer>(content_);
        server_->AddRoute("POST", std::string(GameBootstrap::kConfigPath), [this](const auto& request) {
            return Tools::ContentServer::Response{.status = 200, .body = config_.Answer(request.body)};
        });
        server_->Start();
        Engine::Assets::Configure({.contentRoot = server_->BaseUrl(),
                                   .catalogName = "catalog_0.json",
                                   .publicKeyHex = key_.PublicKeyHex(),
                                   .cacheFolder = TestFolder() / "cache"});
    }

    // The host.

    /// The host; without autoLogin its login page waits for Login().
    void StartHost(int answerDelayFrames = 0, Json launchParameters = Json{{"isOnline", 0}}) {
        Engine::SimulatedHost::Options options;
        options.serviceAddress = server_->BaseUrl();
        if (autoLogin_) options.user = User();
        options.launchParameters = std::move(launchParameters);
        options.answerDelayFrames = answerDelayFrames;
        host_ = std::make_shared<Engine::SimulatedHost>(options, Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName)));
        Engine::HostBridge::Install(host_);
    }

    static Json User() { return Json{{"uid", "u1"}, {"uname", "tester"}, {"fjwuss", kToken}}; }

    /// A bare game server for the client to connect to; it survives the start-up scene load.
    void StartGameServer(std::uint16_t port = 0) {
        Engine::SceneObject& object = Engine::SceneObject::Create("TestGameServer");
        object.DontDestroyOnLoad();
        gameServer_ = &object.AddComponent<Engine::Net::NetworkManager>();
        ASSERT_TRUE(gameServer_->StartServer("127.0.0.1", port));
    }

    /// Loads the start-up scene as the executables do and returns its start-up component.
    GameBootstrap& LoadStartupScene(bool serverBuild) {
        GameBootstrap::RegisterComponentType(serverBuild);
        const std::vector<std::uint8_t> text = ReadBytes(fs::path(VELTO_CONTENT_DIR) / "startup/scene_startup.json");
        Engine::SceneAsset scene;
        std::string error;
        EXPECT_TRUE(Engine::SceneAsset::TryParse(std::string(text.begin(), text.end()), scene, error)) << error;
        Engine::SceneManager::LoadScene(scene.Name(), Engine::LoadSceneMode::Single);
        Engine::SceneObject& root = scene.Roots().front().Instantiate();
        GameBootstrap* bootstrap = root.GetComponent<GameBootstrap>();
        EXPECT_NE(bootstrap, nullptr);
        bootstrap->configWaitSeconds = kGenerousWaitSeconds;
        return *bootstrap;
    }

    /// A client start-up with a game server to reach, on freshly published content.
    GameBootstrap& StartClient(ContentOptions options = {}) {
        StartGameServer();
        options.gamePort = gameServer_->ServerPort();
        Publish(options);
        StartHost();
        return LoadStartupScene(false);
    }

    // Stepping.

    /// One frame of the hand-driven clock. The clock stands still while the host's HTTP round trip
    /// is under way (the host's own request time-out bounds that), so a slow machine never turns
    /// a quick answer into a time-out.
    void StepFrame() {
        while (host_ && host_->PostRequestsInFlight() > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        Engine::FrameLoop::Step(kFrame);
    }

    /// Steps frames, letting the servers and workers run between them, until done() holds; false
    /// when the real-time limit passes first.
    bool StepUntil(const std::function<bool()>& done, const std::function<void()>& afterFrame = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            StepFrame();
            if (afterFrame) afterFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }

    /// Steps frames until the given seconds of the loop's clock have passed.
    void StepSeconds(double seconds) {
        const double until = Engine::Time::RealtimeSinceStartup() + seconds;
        while (Engine::Time::RealtimeSinceStartup() < until) StepFrame();
    }

    bool Finished(const GameBootstrap& bootstrap) {
        return StepUntil([&] { return bootstrap.StartupEnded(); });
    }

    // Observations.

    std::vector<std::string> Funcs() const {
        std::vector<std::string> funcs;
        for (const Json& call : host_->Calls()) funcs.push_back(call["func"].get<std::string>());
        return funcs;
    }

    std::vector<Tracker> Trackers() const {
        std::vector<Tracker> trackers;
        for (const Json& call : host_->Calls("trackerLog")) {
            const Json params = Json::parse(call["params"].get<std::string>());
            for (const auto& [property, value] : params["params"].items()) {
                trackers.push_back({params["eventName"].get<std::string>(), property, value.get<std::string>()});
            }
        }
        return trackers;
    }

    std::size_t PostRequests() const { return host_->Calls("PostRequest").size(); }

    std::size_t Requested(const std::string& path) const {
        std::size_t count = 0;
        for (const std::string& requested : server_->RequestedPaths()) count += requested == path ? 1 : 0;
        return count;
    }

    static void Click(const Engine::Ref<Engine::UI::Button>& button) { ASSERT_TRUE(button && button->Click()); }

    Tools::SigningKey key_ = Tools::SigningKey::Generate();
    fs::path content_;
    std::unique_ptr<Tools::ContentServer> server_;
    ConfigService config_;
    std::shared_ptr<Engine::SimulatedHost> host_;
    Engine::Net::NetworkManager* gameServer_ = nullptr;
    bool autoLogin_ = true;
};

TEST_F(GameBootstrapStartupTest, ClientDownloadsLoadsTheModulesConnectsAndHidesTheLoadingScreen) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    ASSERT_TRUE(Finished(bootstrap)) << Lines(capture);
    ASSERT_TRUE(bootstrap.StartupCompleted()) << Lines(capture);

    EXPECT_FALSE(bootstrap.bootstrapUI->ActiveSelf());
    EXPECT_EQ(bootstrap.hotCode->hotCodes.size(), 7u);
    EXPECT_FALSE(GameCorePublicAccess::AsServer());
    EXPECT_EQ(Funcs(), (std::vector<std::string>{"RetriveAndClearLaunchParams", "openNativePage", "PostRequest",
                                                 "trackerLog", "trackerLog", "trackerLog", "trackerLog"}));
    EXPECT_EQ(host_->Calls("openNativePage").front()["params"], "app://na/login");
    EXPECT_EQ(host_->Calls("openNativePage").front()["callback"], "OnLoginCallback");
    EXPECT_EQ(config_.Requests(), (std::vector<std::string>{R"({"os":"linux","vorgaVersion":"11035"})"}));
    EXPECT_EQ(Trackers(), (std::vector<Tracker>{{"K41_001", "itemId", "103501671"},
                                                {"K41_002", "resultId", "1"},
                                                {"K41_003_1_1", "itemId", "103501671"},
                                                {"K41_004_1_2", "itemId", "103501671"}}));
    EXPECT_EQ(Requested("/catalog_dev_103501671.json"), 1u);
    EXPECT_TRUE(capture.Contains(LogLevel::Info,
                                 "Replace url  11=> " + server_->BaseUrl() + "/catalog_dev_103501671.json"));
    EXPECT_GT(bootstrap.DownloadSize(), 0);
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "===NEED DOWNLOAD " + std::to_string(bootstrap.DownloadSize()) + " BYTES"));
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "[GameCode] Connected"));
    EXPECT_EQ(gameServer_->ServerConnections().size(), 1u);
    EXPECT_NE(Engine::Camera::Main(), nullptr) << "the camera template was instantiated";
    EXPECT_EQ(Engine::Application::TargetFrameRate(), 60);
    EXPECT_EQ(Engine::Application::SleepTimeout(), Engine::Application::kNeverSleep);
    EXPECT_TRUE(CoreServicesExist(false)) << "the entry's warm-up warms the core's services";
    EXPECT_TRUE(capture.Texts(LogLevel::Exception).empty()) << capture.Texts(LogLevel::Exception).front();
    for (const std::string& line : capture.Texts()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << "the session token reached a log line: " << line;
    }
}

TEST_F(GameBootstrapStartupTest, ProgressStepsComeInTheirOneOrderAndTheBarStaysBelowHalfOutsideTheDownload) {
    // The entry module holds WarmUpSingletons, so the event system's 0.3 lasts until the gate opens.
    GameBootstrap& bootstrap = StartClient(WithGatedEntry(WithClientBytes(4 * 1024 * 1024)));
    server_->SetThrottle(8 * 1024 * 1024);  // the download spans frames
    entryGateOpen = false;
    std::vector<char> phases;
    bool sawByteText = false;
    float highestOutsideDownload = 0.0f;
    int framesAtTheGate = 0;
    ASSERT_TRUE(StepUntil([&] { return bootstrap.StartupEnded(); }, [&] {
        const float target = bootstrap.targetProgress;
        char phase = '?';
        if (bootstrap.isDownloading) {
            // A: before the downloads; B: the first (0 to 0.1) and code loading; C: the second (0.2 to 1).
            phase = target <= 0.1f ? 'B' : 'C';
            if (phase == 'C') {
                EXPECT_GE(target, 0.2f);
            }
            sawByteText = sawByteText || bootstrap.fillText->GetText().find('/') != std::string::npos;
        } else {
            // D: base objects (the bar restarts at 0); E: event system done; F: scene loading.
            highestOutsideDownload = std::max(highestOutsideDownload, bootstrap.fillBar->FillAmount());
            phase = target == 0.0f ? (phases.empty() || phases.back() == 'A' ? 'A' : 'D') : target >= 0.4f ? 'F' : 'E';
            if (phase == 'E') {
                EXPECT_EQ(target, 0.3f);
                if (++framesAtTheGate == 30) entryGateOpen = true;
            }
        }
        if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }));
    ASSERT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(std::string(phases.begin(), phases.end()), "ABCDEF");
    EXPECT_TRUE(sawByteText);
    EXPECT_LE(highestOutsideDownload, 0.5f);
}

TEST_F(GameBootstrapStartupTest, SceneLoadProgressMapsTheScenesFractionOntoFourTenthsToOne) {
    // A scene of many objects is built over several frames and reports its fraction as it goes.
    constexpr std::size_t kObjects = 20 * Engine::Assets::kSceneObjectsPerFrame + 1;
    ContentOptions options = WithGatedEntry();
    options.edit = [](std::vector<ContentSource>& sources) {
        Json scene = {{"name", "scene_void"}, {"objects", Json::array()}};
        for (std::size_t i = 0; i < kObjects; ++i) scene["objects"].push_back({{"name", "Tile" + std::to_string(i)}});
        for (ContentSource& source : sources) {
            if (source.key == "scene/scene_void") source.data = Bytes(scene.dump());
        }
    };
    Publish(options);
    StartHost();
    GameBootstrap& bootstrap = LoadStartupScene(false);
    std::vector<float> targets;
    ASSERT_TRUE(StepUntil([&] { return bootstrap.StartupEnded(); }, [&] {
        // Past the download (whose own progress also passes 0.4), the scene load is the only step above 0.3.
        const bool sceneLoad = !bootstrap.isDownloading && bootstrap.targetProgress >= 0.4f;
        if (sceneLoad && (targets.empty() || targets.back() != bootstrap.targetProgress)) {
            targets.push_back(bootstrap.targetProgress);
        }
    }));
    ASSERT_TRUE(bootstrap.StartupCompleted());
    // The scene reports half once its data is there, then half plus half of the objects built.
    std::vector<float> fractions = {0.0f, 0.5f};
    for (std::size_t built = Engine::Assets::kSceneObjectsPerFrame;; built += Engine::Assets::kSceneObjectsPerFrame) {
        fractions.push_back(0.5f + 0.5f * static_cast<float>(std::min(built, kObjects)) / static_cast<float>(kObjects));
        if (built >= kObjects) break;
    }
    std::size_t between = 0;
    for (const float target : targets) {
        const bool mapped = std::any_of(fractions.begin(), fractions.end(),
                                        [target](float f) { return std::abs(target - (0.4f + 0.6f * f)) < 1e-6f; });
        EXPECT_TRUE(mapped) << target;
        between += target > 0.4f && target < 1.0f ? 1 : 0;
    }
    EXPECT_GE(between, 3u) << ::testing::PrintToString(targets);
    EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end())) << ::testing::PrintToString(targets);
}

TEST_F(GameBootstrapStartupTest, SecondStartWithAFullCacheDownloadsNothing) {
    GameBootstrap& first = StartClient();
    ASSERT_TRUE(Finished(first) && first.StartupCompleted());
    const std::uint16_t port = gameServer_->ServerPort();  // the content's network manager names it
    Engine::FrameLoop::ResetWorld();
    Engine::Assets::Reset();
    GameCorePublicAccess::ResetForTests();
    Engine::Assets::Configure({.contentRoot = server_->BaseUrl(),
                               .catalogName = "catalog_0.json",
                               .publicKeyHex = key_.PublicKeyHex(),
                               .cacheFolder = TestFolder() / "cache"});
    StartGameServer(port);
    StartHost();
    server_->ClearRequestLog();
    Engine::LogCapture capture;

    GameBootstrap& second = LoadStartupScene(false);
    bool everDownloading = false;
    ASSERT_TRUE(StepUntil([&] { return second.StartupEnded(); },
                          [&] { everDownloading = everDownloading || second.isDownloading; }));
    EXPECT_TRUE(second.StartupCompleted()) << Lines(capture);
    EXPECT_FALSE(everDownloading);
    EXPECT_EQ(Trackers(), (std::vector<Tracker>{{"K41_001", "itemId", "103501671"}, {"K41_002", "resultId", "0"}}));
    EXPECT_FALSE(capture.AnyContains("===NEED DOWNLOAD"));
    for (const std::string& path : server_->RequestedPaths()) {
        EXPECT_EQ(path.find(".bundle"), std::string::npos) << "downloaded " << path;
    }
}

TEST_F(GameBootstrapStartupTest, VersionCheckAnswersDecideWhatFollows) {
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* title;           ///< dialog shown after the first question, or none
        const char* messageTail;     ///< the dialog message after its fixed part
        std::vector<std::string> lines;
        std::vector<Tracker> trackers;
    };
    const std::string networkHead = "<align=\"center\">无法获取版本信息，请检查网络连接后重试。\n\n错误信息：";
    const std::vector<Case> cases = {
        {"HostErrNo",
         [this] { host_->ScriptPostAnswer({.errNo = 5, .errstr = "host down", .data = std::nullopt}); }, "网络错误", "连接失败",
         {"On PostRequest 失败 errNo:5 errStr:host down", "[Bootstrap] Version check failed: "},
         {}},
        {"ServiceErrNo", [this] { config_.Set(R"({"errNo":3,"errstr":"维护中"})"); }, "网络错误", "维护中",
         {"[Bootstrap] Version check failed: 维护中"},
         {}},
        {"SuccessWithoutData", [this] { config_.Set(R"({"errNo":0})"); }, "网络错误", "连接失败",
         {"[Bootstrap] Version check failed: "},
         {}},
        {"NotAvailable", [this] { config_.Set(R"({"errNo":0,"data":{"avaiable":false}})"); }, " ",
         "没有可用更新资源，请重试或前往商店下载。",
         {"[Bootstrap] Server not available"},
         {{"K41_001", "itemId", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        GameBootstrap& bootstrap = StartClient();
        bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
        c.script();
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); })) << Lines(capture);
        EXPECT_EQ(bootstrap.dialogTitle->GetText(), c.title);
        const std::string head = std::string(c.title) == " " ? "<align=\"center\">" : networkHead;
        EXPECT_EQ(bootstrap.dialogMessage->GetText(), head + c.messageTail);
        for (const std::string& line : c.lines) EXPECT_TRUE(capture.AnyContains(line)) << line;
        EXPECT_EQ(Trackers(), c.trackers);
        if (std::string(c.title) == " ") {
            const Json alert = Json::parse(host_->Calls("NativeLog").at(0)["params"].get<std::string>());
            EXPECT_EQ(alert["tag"], "Vorga");
            EXPECT_EQ(alert["level"], "ALERT");
            EXPECT_EQ(alert["message"], "Failed check version... Application version = 2.3.4 ... Big version = 1035");
        }

        // Retry asks again; the service now lets the start-up go on.
        const std::size_t asked = PostRequests();
        host_->SetAnswerDelayFrames(0);
        config_.Set(kDefaultConfig);
        Click(bootstrap.dialogRetryButton);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_TRUE(bootstrap.StartupCompleted());
        EXPECT_EQ(PostRequests(), asked + 1);
        EXPECT_FALSE(Engine::Application::IsQuitRequested());
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, UnansweredQuestionEndsInTheNetworkErrorDialogAfterTheLimit) {
    Engine::LogCapture capture;
    autoLogin_ = false;
    GameBootstrap& bootstrap = StartClient();
    bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
    ASSERT_TRUE(StepUntil([&] { return host_->OpenPages() > 0; }));  // the login page waits
    host_->Login(User());
    host_->SetAnswerDelayFrames(1'000'000);  // the login goes through, later answers never do
    ASSERT_TRUE(StepUntil([&] { return PostRequests() == 1; }));
    const double asked = Engine::Time::RealtimeSinceStartup();
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); })) << Lines(capture);
    EXPECT_NEAR(Engine::Time::RealtimeSinceStartup() - asked, 15.0, 0.1);
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "网络错误");
    EXPECT_EQ(bootstrap.dialogMessage->GetText(),
              "<align=\"center\">无法获取版本信息，请检查网络连接后重试。\n\n错误信息：连接失败");
    EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "关闭应用");
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Bootstrap] Configuration request got no answer within 15 s"));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "[Bootstrap] Version check failed: "));

    Click(bootstrap.dialogExitButton);  // not the feed build: leaving quits
    StepFrames(2);
    EXPECT_TRUE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), GameBootstrap::kLeaveExitCode);
    EXPECT_TRUE(bootstrap.StartupEnded());
    EXPECT_EQ(PostRequests(), 1u);
}

TEST_F(GameBootstrapStartupTest, KickedAnswerWaitsForADifferentLoginThenAsksAgain) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    config_.Set(R"({"errNo":2000,"errstr":"elsewhere"})");
    ASSERT_TRUE(StepUntil([&] { return config_.Count() == 1; }));
    StepSeconds(5.0);
    host_->Login(Json{{"uid", "u1"}, {"fjwuss", kToken}});  // the same token changes nothing
    StepSeconds(5.0);
    EXPECT_EQ(PostRequests(), 1u);
    EXPECT_FALSE(bootstrap.IsDialogShowing());

    config_.Set(kDefaultConfig);
    host_->Login(Json{{"uid", "u1"}, {"fjwuss", "token-two"}});
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(PostRequests(), 2u);
    EXPECT_TRUE(capture.Contains(LogLevel::Info, "检测到用户重新登录了"));
    for (const std::string& line : capture.Texts()) {
        EXPECT_EQ(line.find("token-two"), std::string::npos) << line;
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    }
}

TEST_F(GameBootstrapStartupTest, KickedAnswerWithoutANewLoginEndsInTheNetworkErrorDialogAfterItsOwnLimit) {
    GameBootstrap& bootstrap = StartClient();
    bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
    EXPECT_EQ(bootstrap.reLoginWaitSeconds, 120.0f);
    config_.Set(R"({"errNo":2000,"errstr":"elsewhere"})");
    ASSERT_TRUE(StepUntil([&] { return config_.Count() == 1; }));
    // The request's 15 s limit does not cut short the wait for a person to log in again.
    StepSeconds(119.5);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    StepSeconds(1.0);
    ASSERT_TRUE(bootstrap.IsDialogShowing());
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "网络错误");
    EXPECT_TRUE(bootstrap.dialogMessage->GetText().ends_with("错误信息：elsewhere"));
    EXPECT_EQ(PostRequests(), 1u);
}

TEST_F(GameBootstrapStartupTest, CodeVersionFromTheServiceNamesTheCatalogue) {
    struct Case {
        const char* name;
        const char* data;
        const char* catalogue;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"Missing", R"({"avaiable":true})", "/catalog_dev_103500000.hash", "Need update... 103500000"},
        {"Current", R"({"avaiable":true,"vorgaCodeVersion":1671})", "/catalog_dev_103501671.hash", std::nullopt},
        {"Other", R"({"avaiable":true,"vorgaCodeVersion":1700})", "/catalog_dev_103501700.hash",
         "Need update... 103501700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        GameBootstrap& bootstrap = StartClient();
        config_.Set(std::string(R"({"errNo":0,"data":)") + c.data + "}");
        ASSERT_TRUE(StepUntil([&] { return Requested(c.catalogue) > 0; })) << Lines(capture);
        EXPECT_EQ(Trackers().front(), (Tracker{"K41_001", "itemId", std::string(c.catalogue).substr(13, 9)}));
        EXPECT_EQ(capture.AnyContains("Need update... "), c.line.has_value());
        if (c.line) {
            EXPECT_TRUE(capture.Contains(LogLevel::Info, *c.line));
        }
        (void)bootstrap;
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, ServerForceCodeVersionSkipsOrMakesOneConfigurationRequest) {
    struct Case {
        const char* name;
        std::optional<const char*> force;
        const char* online;
        std::size_t requests;
        const char* catalogue;
        std::optional<std::string> forcedLine;
    };
    const Case cases[] = {
        {"Forced", "103501671", "false", 0, "/catalog_dev_103501671.hash", "强制开启CodeVersion = 103501671 的服务器"},
        {"ForcedOnlineServer", "103501671", "true", 0, "/catalog_103501671.hash",
         "强制开启CodeVersion = 103501671 的服务器"},
        {"ForcedWithAPlus", "+103501671", "false", 0, "/catalog_dev_103501671.hash",
         "强制开启CodeVersion = 103501671 的服务器"},
        {"ForcedInWhiteSpaceOfEveryKind", " \t\n\v\f\r103501671\r\f\v\n\t ", "false", 0, "/catalog_dev_103501671.hash",
         "强制开启CodeVersion = 103501671 的服务器"},
        {"TwoPluses", "++103501671", "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
        {"PlusAlone", " + ", "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
        {"Zero", "0", "false", 1, "/catalog_dev_103501700.hash", "强制开启CodeVersion = 0 的服务器"},
        {"NotANumber", "abc", "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
        {"Unset", std::nullopt, "false", 1, "/catalog_dev_103501700.hash", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine::LogCapture capture;
        if (c.force) ::setenv("ForceCodeVersion", *c.force, 1);
        ContentOptions options;
        options.catalogs = {kDevCatalog, "catalog_103501671"};
        Publish(options);
        ::setenv("ServiceEndpoint", server_->BaseUrl().c_str(), 1);
        ::setenv("ServiceAppId", "tormavel", 1);
        ::setenv("ServiceIsOnline", c.online, 1);
        StartHost();
        config_.Set(R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1700,"showDownload":1,"toJun":1}})");
        GameBootstrap& bootstrap = LoadStartupScene(true);
        ASSERT_TRUE(StepUntil([&] { return Requested(c.catalogue) > 0; })) << Lines(capture);
        EXPECT_EQ(PostRequests(), c.requests);
        EXPECT_EQ(capture.AnyContains("强制开启CodeVersion"), c.forcedLine.has_value());
        if (c.forcedLine) {
            EXPECT_TRUE(capture.Contains(LogLevel::Info, *c.forcedLine));
        }
        if (std::string(c.name) == "Forced") {
            EXPECT_TRUE(capture.Contains(LogLevel::Info, "需要更新代码, 当前代码版本 1671"));
            ASSERT_TRUE(Finished(bootstrap));
            EXPECT_TRUE(bootstrap.StartupCompleted());
            EXPECT_TRUE(GameCorePublicAccess::AsServer());
            EXPECT_TRUE(capture.Contains(LogLevel::Info, "[GameCode] Server ready"));
            EXPECT_TRUE(bootstrap.bootstrapUI->ActiveSelf()) << "the server keeps its (unseen) screen";
            EXPECT_TRUE(Trackers().empty());
        }
        EXPECT_FALSE(GameCorePublicAccess::EnterFJWServer) << "the server reads only the code version";
        EXPECT_FALSE(bootstrap.IsDialogShowing());
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, ServerWithoutAnAnswerLogsTheFailureAndGoesOn) {
    Engine::LogCapture capture;
    Publish();
    ::setenv("ServiceEndpoint", server_->BaseUrl().c_str(), 1);
    ::setenv("ServiceAppId", "tormavel", 1);
    ::setenv("ServiceIsOnline", "false", 1);
    StartHost(1'000'000);
    GameBootstrap& bootstrap = LoadStartupScene(true);
    bootstrap.configWaitSeconds = 15.0f;
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "获取版本失败"));
    EXPECT_GE(Engine::Time::RealtimeSinceStartup(), 15.0);
    EXPECT_TRUE(CoreServicesExist(true)) << "on the server only the pool life manager is warmed";
}

TEST_F(GameBootstrapStartupTest, ServerWithoutAHostLogsTheFailedRequestAtOnceAndGoesOn) {
    Engine::LogCapture capture;
    Publish();
    ::setenv("ServiceEndpoint", server_->BaseUrl().c_str(), 1);
    ::setenv("ServiceAppId", "tormavel", 1);
    ::setenv("ServiceIsOnline", "false", 1);
    Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>(
        Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName))));
    GameBootstrap& bootstrap = LoadStartupScene(true);
    bootstrap.configWaitSeconds = GameBootstrap::kDefaultConfigWaitSeconds;
    ASSERT_TRUE(StepUntil([&] { return capture.Contains(LogLevel::Error, "获取版本失败"); })) << Lines(capture);
    // The answer comes in the frames right after the question, not at the 15 s limit.
    EXPECT_LT(Engine::Time::RealtimeSinceStartup(), 0.5);
    EXPECT_TRUE(capture.Contains(LogLevel::Error,
                                 "On PostRequest 失败 errNo:-1 errStr:no host application on the dedicated server"));
    EXPECT_FALSE(capture.AnyContains("Configuration request got no answer"));
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted()) << Lines(capture);
    EXPECT_EQ(config_.Count(), 0u) << "no host performed the request";
}

TEST_F(GameBootstrapStartupTest, DownloadFailureRetriesByItselfAfterFiveUnscaledSeconds) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    server_->AddFault({.pathContains = "client_art.bundle", .status = 500, .count = 1});
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源下载失败");
    EXPECT_TRUE(bootstrap.dialogMessage->GetText().starts_with(
        "<align=\"center\">资源下载失败，请检查网络连接。\n网络恢复后将自动重试，也可以点击重试。\n\n错误信息："));
    EXPECT_EQ(bootstrap.dialogRetryButtonText->GetText(), "重试");
    EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "退出");
    EXPECT_TRUE(capture.AnyContains("[Bootstrap] 资源下载失败: "));
    const std::size_t attempts = Requested("/client_art.bundle");

    Engine::Time::SetTimeScale(0.0f);  // paused game time does not hold the retry back
    StepSeconds(4.8);
    EXPECT_TRUE(bootstrap.IsDialogShowing());
    EXPECT_EQ(Requested("/client_art.bundle"), attempts);
    StepSeconds(0.4);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(Requested("/client_art.bundle"), attempts + 1);
}

TEST_F(GameBootstrapStartupTest, LeavingAFailedDownloadAbortsTheStartUp) {
    struct Case {
        const char* identifier;
        bool quits;
    };
    for (const Case c : {Case{"com.tormavel.game", true}, Case{"com.tormavel.study", false}}) {
        SCOPED_TRACE(c.identifier);
        Engine::Application::SetIdentifier(c.identifier);
        GameBootstrap& bootstrap = StartClient();
        server_->AddFault({.pathContains = "client_art.bundle", .status = 404, .count = -1});
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
        Click(bootstrap.dialogExitButton);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_FALSE(bootstrap.StartupCompleted());
        EXPECT_TRUE(bootstrap.bootstrapStartupAborted);
        EXPECT_FALSE(bootstrap.isDownloading);
        EXPECT_TRUE(bootstrap.bootstrapUI->ActiveSelf()) << "the loading screen stays";
        EXPECT_EQ(Engine::Application::IsQuitRequested(), c.quits);
        const auto pages = host_->Calls("openNativePage");
        EXPECT_EQ(pages.back()["params"], c.quits ? "app://na/login" : "app://na/videofeed");
        EXPECT_EQ(bootstrap.bgOfFeed->Enabled(), !c.quits);
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, FeedBuildLeavesTheNetworkErrorForTheVideoFeedAndAsksAgainAfterTwoSeconds) {
    Engine::Application::SetIdentifier("com.tormavel.study.app");
    GameBootstrap& bootstrap = StartClient();
    host_->ScriptPostAnswer({.errNo = 9, .errstr = "offline", .data = std::nullopt});
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    Click(bootstrap.dialogExitButton);
    StepFrames(2);
    EXPECT_EQ(host_->Calls("openNativePage").back()["params"], "app://na/videofeed");
    StepSeconds(1.8);
    EXPECT_EQ(PostRequests(), 1u);
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_EQ(PostRequests(), 2u);
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
}

TEST_F(GameBootstrapStartupTest, FeedBuildAsksAgainHalfASecondAfterTheNotAvailableDialog) {
    struct Case {
        const char* name;
        bool leave;  // the exit button, which first opens the video feed page
    };
    for (const Case c : {Case{"Retry", false}, Case{"Exit", true}}) {
        SCOPED_TRACE(c.name);
        Engine::Application::SetIdentifier("com.tormavel.study");
        GameBootstrap& bootstrap = StartClient();
        config_.Set(R"({"errNo":0,"data":{"avaiable":false}})");
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
        EXPECT_EQ(bootstrap.dialogTitle->GetText(), " ");
        EXPECT_EQ(bootstrap.dialogExitButtonText->GetText(), "退出");
        const std::size_t pages = host_->Calls("openNativePage").size();
        config_.Set(kDefaultConfig);
        Click(c.leave ? bootstrap.dialogExitButton : bootstrap.dialogRetryButton);
        EXPECT_FALSE(bootstrap.IsDialogShowing());
        const auto opened = host_->Calls("openNativePage");
        ASSERT_EQ(opened.size(), pages + (c.leave ? 1 : 0));
        if (c.leave) {
            EXPECT_EQ(opened.back()["params"], "app://na/videofeed");
        }
        StepSeconds(0.45);
        EXPECT_EQ(PostRequests(), 1u) << "not asked again before half a second";
        StepSeconds(0.15);
        EXPECT_EQ(PostRequests(), 2u);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_TRUE(bootstrap.StartupCompleted());
        EXPECT_FALSE(Engine::Application::IsQuitRequested());
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, FeedBuildShowsADeclinedDownloadAgainAfterTwoSecondsWithoutAskingTheSizeAgain) {
    Engine::Application::SetIdentifier("com.tormavel.study");
    GameBootstrap& bootstrap = StartClient(WithClientBytes(3 * 1024 * 1024));
    config_.Set(R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1671,"showDownload":1}})");
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    ASSERT_EQ(bootstrap.dialogTitle->GetText(), "资源更新");
    const std::string message = bootstrap.dialogMessage->GetText();
    const std::int64_t size = bootstrap.DownloadSize();
    // A second size check would now fail and show its own dialog.
    Engine::Assets::TestControls().FailKey(bootstrap.downloadClient, "size asked again");
    Click(bootstrap.dialogExitButton);
    StepFrames(2);
    EXPECT_EQ(host_->Calls("openNativePage").back()["params"], "app://na/videofeed");
    StepSeconds(1.9);
    EXPECT_FALSE(bootstrap.IsDialogShowing());
    StepSeconds(0.15);
    ASSERT_TRUE(bootstrap.IsDialogShowing());
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源更新");
    EXPECT_EQ(bootstrap.dialogMessage->GetText(), message);
    EXPECT_EQ(bootstrap.DownloadSize(), size);
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Trackers().size(), 1u) << "no download tracker while the question stands";

    Engine::Assets::TestControls().Reset();
    Click(bootstrap.dialogRetryButton);
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_TRUE(bootstrap.StartupCompleted());
}

TEST_F(GameBootstrapStartupTest, EventSystemThatCannotBeMadeEndsTheStartUp) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient();
    Engine::Assets::TestControls().FailKey("prefab/event_system", "no event system here");
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_FALSE(bootstrap.StartupCompleted());
    std::vector<std::string> failures = capture.Texts(LogLevel::Error);
    std::erase_if(failures, [](const std::string& line) { return !line.starts_with("[Bootstrap] EventSystem"); });
    EXPECT_EQ(failures, std::vector<std::string>{"[Bootstrap] EventSystem instantiate failed: no event system here"});
    EXPECT_NE(Engine::Camera::Main(), nullptr) << "the objects before it were made";
    EXPECT_EQ(bootstrap.targetProgress, 0.0f) << "never reached the event system's step";
    EXPECT_FALSE(capture.AnyContains("[GameCode]")) << "no downloaded entry was called";
    EXPECT_TRUE(bootstrap.bootstrapUI->ActiveSelf()) << "the loading screen stays";
    EXPECT_FALSE(Engine::Application::IsQuitRequested());
}

TEST_F(GameBootstrapStartupTest, ServerRetriesAFailedSizeCheckAndAFailedDownloadEveryFiveSecondsWithoutADialog) {
    ::setenv("ForceCodeVersion", "103501671", 1);
    Publish(WithGatedEntry());
    StartHost();
    // Each failure line with the loop's clock when it was written.
    std::vector<std::pair<std::string, double>> failures;
    const std::uint64_t listener = Engine::Log::AddListener([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error && text.starts_with("[Bootstrap] 资源")) {
            failures.emplace_back(std::string(text), Engine::Time::RealtimeSinceStartup());
        }
    });
    Engine::AssetTestControls& controls = Engine::Assets::TestControls();
    controls.FailKey("server", "size check down");
    GameBootstrap& bootstrap = LoadStartupScene(true);
    bool dialogSeen = false;
    const bool finished = StepUntil([&] { return bootstrap.StartupEnded(); }, [&] {
        dialogSeen = dialogSeen || bootstrap.IsDialogShowing();
        if (failures.size() == 1 && !controls.FailingKeys().empty()) {
            controls.Reset();  // the size check passes from now on, the next two downloads fail
            controls.FailNextDownloads(2);
        }
    });
    Engine::Log::RemoveListener(listener);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(bootstrap.StartupCompleted());
    EXPECT_FALSE(dialogSeen);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].first, "[Bootstrap] 资源检查失败: size check down");
    for (std::size_t i = 1; i < failures.size(); ++i) {
        EXPECT_TRUE(failures[i].first.starts_with("[Bootstrap] 资源下载失败: ")) << failures[i].first;
        EXPECT_NE(failures[i].first.find(Engine::AssetTestControls::kInjectedDownloadFailure), std::string::npos);
        const double waited = failures[i].second - failures[i - 1].second;
        EXPECT_GE(waited, 5.0) << i;
        EXPECT_LT(waited, 5.2) << i;
    }
}

TEST_F(GameBootstrapStartupTest, DownloadQuestionShowsTheSizeAndDecliningQuits) {
    struct Case {
        const char* name;
        bool accept;
    };
    for (const Case c : {Case{"Accepted", true}, Case{"Declined", false}}) {
        SCOPED_TRACE(c.name);
        GameBootstrap& bootstrap = StartClient(WithClientBytes(3 * 1024 * 1024));
        config_.Set(R"({"errNo":0,"data":{"avaiable":true,"vorgaCodeVersion":1671,"showDownload":1,"serverFlag":1}})");
        ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
        EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源更新");
        EXPECT_EQ(bootstrap.dialogMessage->GetText(), "<align=\"center\">需要下载 " +
                                                          GameBootstrap::FormatBytes(bootstrap.DownloadSize()) +
                                                          " 的资源后才能使用，是否下载？");
        EXPECT_GT(bootstrap.DownloadSize(), 3 * 1024 * 1024);
        EXPECT_EQ(bootstrap.dialogRetryButtonText->GetText(), "下载");
        EXPECT_TRUE(GameCorePublicAccess::IsGrayTest);
        EXPECT_EQ(Trackers().size(), 1u) << "no download tracker before the answer";
        Click(c.accept ? bootstrap.dialogRetryButton : bootstrap.dialogExitButton);
        ASSERT_TRUE(Finished(bootstrap));
        EXPECT_EQ(bootstrap.StartupCompleted(), c.accept);
        EXPECT_EQ(Engine::Application::IsQuitRequested(), !c.accept);
        EXPECT_EQ(Trackers().size(), c.accept ? 4u : 1u);
        TearDown();
        SetUp();
    }
}

TEST_F(GameBootstrapStartupTest, FailingModuleLoadOffersTheDownloadDialogOnTheClient) {
    Engine::LogCapture capture;
    GameBootstrap& bootstrap = StartClient(WithBrokenModule("GameCode.UI.so"));
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    EXPECT_EQ(bootstrap.dialogTitle->GetText(), "资源下载失败");
    EXPECT_TRUE(capture.AnyContains("GameCode.UI"));
    const std::size_t failures = capture.Texts(LogLevel::Error).size();

    Click(bootstrap.dialogRetryButton);
    ASSERT_TRUE(StepUntil([&] { return bootstrap.IsDialogShowing(); }));
    EXPECT_GT(capture.Texts(LogLevel::Error).size(), failures) << "the retry loaded the code again";
    EXPECT_EQ(bootstrap.hotCode->hotCodes.count("GameCode.UI"), 0u);
    Click(bootstrap.dialogExitButton);
    ASSERT_TRUE(Finished(bootstrap));
    EXPECT_FALSE(bootstrap.StartupCompleted());
    EXPECT_TRUE(Engine::Application::IsQuitRequested());
    EXPECT_EQ(Engine::Application::ExitCode(), GameBootstrap::kLeaveExitCode);
}

TEST_F(GameBootstrapStartupTest, FailingModuleLoadIsRetriedOnTheServerEveryFiveSeconds) {
    Engine::LogCapture capture;
    ::setenv("ForceCodeVersion", "103501671", 1);
    Publish(WithBrokenModule("GameCode.Network.so"));
    StartHost();
    GameBootstrap& bootstrap = LoadStartupScene(true);
    auto failures = [&] {
        std::size_t count = 0;
        for (const std::string& line : capture.Texts(LogLevel::Error)) count += line.starts_with("[Bootstrap] 资源下载失败: ");
        return count;
    };
    ASSERT_TRUE(StepUntil([&] { return failures() == 1; }));
    const double first = Engine::Time::RealtimeSinceStartup();
    ASSERT_TRUE(StepUntil([&] { return failures() == 2; }));
    EXPECT_GE(Engine::Time::RealtimeSinceStartup() - first, 5.0);
    EXPECT_FALSE(bootstrap.StartupEnded());
    EXPECT_FALSE(bootstrap.IsDialogShowing());
}

}  // namespace
}  // namespace GameCode::Bootstrap
