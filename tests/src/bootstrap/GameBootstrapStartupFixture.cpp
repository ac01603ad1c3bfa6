// The start-up fixture's content, host, stepping and observations.
#include "tests/src/bootstrap/GameBootstrapStartupFixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "engine/assets/SceneAsset.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/SceneManager.h"
#include "engine/host/HostBridge.h"
#include "src/core/access/GameVersions.h"
#include "src/core/scene/SceneComponentTypes.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/effects/VeltoFadeOutSystem.h"
#include "src/core/effects/VeltoHitGlowSystem.h"
#include "src/core/audio/GameAudioComponentTypes.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/fx/FxComponentTypes.h"
#include "src/localization/LocalizationDictionary.h"

// Looked up by the gated test copy of the entry module.
extern "C" bool VeltoTestEntryGateOpen() { return GameCode::Bootstrap::Testing::entryGateOpen; }

namespace GameCode::Bootstrap::Testing {

using Core::GameVersions;

// One flag for the whole process, read by the entry module through VeltoTestEntryGateOpen. It
// starts open and SetUp opens it again, so a test that leaves it closed does not stall the next
// test's warm-up.
bool entryGateOpen = true;

namespace {

// Unset both before and after each test, so that neither the shell that runs the tests nor an
// earlier test can steer the start-up.
constexpr const char* kEnvironment[] = {"ForceCodeVersion", "ServiceEndpoint", "ServiceAppId", "ServiceIsOnline",
                                        "ServiceIsGray",    "ServerVC",        "RoomType"};
constexpr const char* kModules[] = {"GameCode.Data",    "ServerCode.API", "ClientCode.API",        "GameCode.Character",
                                    "GameCode.Network", "GameCode.UI",    "GameCode.Bootstrap.Hot"};

}  // namespace

// A missing file is a non-fatal failure: the iterators of a stream that did not open are already
// at the end, so the caller gets an empty vector and the test goes on.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "missing " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::string Lines(const Engine::LogCapture& capture) {
    std::string all;
    for (const Engine::LogLine& line : capture.Lines()) {
        all += std::string(Engine::ToString(line.level)) + ": " + line.text + "\n";
    }
    return all;
}

std::ostream& operator<<(std::ostream& out, const Tracker& t) {
    return out << t.event << "{" << t.property << "=" << t.value << "}";
}

// Takes the options by value and changes the module folder alone, so the helpers combine:
// WithGatedEntry(WithClientBytes(n)) keeps the client size n.
ContentOptions WithGatedEntry(ContentOptions options) {
    options.entryModuleDir = fs::path(VELTO_VARIANT_DIR) / "gated";
    return options;
}

ContentOptions WithClientBytes(std::size_t bytes) {
    ContentOptions options;
    options.clientBytes = bytes;
    return options;
}

ContentOptions WithBrokenModule(std::string assetName) {
    ContentOptions options;
    options.edit = [assetName](std::vector<ContentSource>& sources) {
        for (ContentSource& source : sources) {
            // Compares the full name with its extension, such as GameCode.Data.so; a name that
            // matches nothing leaves the content as it was.
            if (source.name == assetName) source.data = Bytes("not a module");
        }
    };
    return options;
}

void GameBootstrapStartupTest::SetUp() {
    EngineFixture::SetUp();
    for (const char* name : kEnvironment) ::unsetenv(name);
    Engine::Assets::Reset();
    Engine::Assets::TestControls().Reset();
    GameCorePublicAccess::ResetForTests();
    GameVersions::OverrideCodeVersion.reset();
    Engine::Application::SetIdentifier("com.tormavel.game");
    Engine::Application::SetVersion("2.3.4");
    Engine::Time::SetTimeScale(1.0f);
    // Registers component types for the scenes and templates that the tests load. GameBootstrap is
    // left to LoadStartupScene, because its registration takes the kind of build.
    Engine::UI::RegisterComponentTypes();
    Engine::Net::NetworkManager::RegisterComponentType();
    GameCode::Core::GameAudioComponentTypes::Register();
    GameCode::Core::SceneComponentTypes::Register();
    GameCode::Fx::FxComponentTypes::Register();
    GameCode::Localization::LocalizationDictionary::RegisterComponentTypes();
    // The service starts with an empty answer, so a usable one is set before a test can reach the
    // route; a test may replace it later.
    config_.Set(kDefaultConfig);
    entryGateOpen = true;
}

void GameBootstrapStartupTest::TearDown() {
    // The world goes first, while the host and the content server that its components may use
    // still exist; the bridge then lets go of the host before the fixture does.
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

ContentSource GameBootstrapStartupTest::Source(std::string key, std::string name, Engine::AssetType type,
                                       std::vector<std::string> labels, std::vector<std::uint8_t> data) {
    return {.key = std::move(key), .name = std::move(name), .type = type, .labels = std::move(labels),
            .data = std::move(data)};
}

// Builds the default content. The labels divide it: code, metadata, prefabs and the scene carry
// both client and server, the audio manager and client_pack just client, server_rules just server.
// The edit hook is not run here; Publish applies it to the returned list.
std::vector<ContentSource> GameBootstrapStartupTest::DemoSources(const ContentOptions& options) {
    const fs::path content = VELTO_CONTENT_DIR;
    const std::vector<std::string> code{"hot_runtime", "hotdll", "client", "server"};
    std::vector<ContentSource> sources;
    for (const char* module : kModules) {
        const bool replaced = options.entryModuleDir && std::string_view(module) == "GameCode.Bootstrap.Hot";
        const fs::path folder = replaced ? *options.entryModuleDir : fs::path(VELTO_MODULE_DIR);
        // Both files come from the same folder, so a replacement folder has to hold the .pdb as
        // well as the .so.
        for (const char* extension : {".so", ".pdb"}) {
            const std::string name = std::string(module) + extension;
            sources.push_back(Source("hotdll/" + name, name, Engine::AssetType::Bytes, code, ReadBytes(folder / name)));
        }
    }
    sources.push_back(Source("metadll/GameScriptMetadata", "GameScriptMetadata.json", Engine::AssetType::Text,
                             {"hot_runtime", "metadll", "client", "server"},
                             ReadBytes(fs::path(VELTO_MODULE_DIR) / "GameScriptMetadata.json")));
    Json manager = Json::parse(ReadBytes(content / "templates/network_manager.json"));
    // Overwrites the port in the template's first component, so network_manager.json must keep the
    // component with the port field at index 0.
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

bool GameBootstrapStartupTest::CoreServicesExist(bool asServer) {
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

std::string GameBootstrapStartupTest::BundleOf(const ContentSource& source) {
    if (source.key.starts_with("hotdll/") || source.key.starts_with("metadll/")) return "code.bundle";
    if (source.key.starts_with("art/")) return "client_art.bundle";
    if (source.key.starts_with("data/")) return "server_data.bundle";
    return "base.bundle";
}

// Must run before StartHost, which takes the server's address. The order inside matters as well:
// files are written before the server starts on them, and the asset system is configured with the
// address of the started server.
void GameBootstrapStartupTest::Publish(const ContentOptions& options) {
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
    // The handler refers to this fixture's config_, which is destroyed before server_ because it
    // is declared later; TearDown stops the server while both still exist.
    server_->AddRoute("POST", std::string(GameBootstrap::kConfigPath), [this](const auto& request) {
        // The HTTP status stays 200 whatever the script holds; a scripted failure shows in the
        // body's errNo.
        return Tools::ContentServer::Response{.status = 200, .body = config_.Answer(request.body)};
    });
    server_->Start();
    // The catalogue is asked for as catalog_0.json while the default content is published as
    // catalog_dev_103501671. The start-up renames the request on its way, which
    // CatalogueRequestsAreRenamedToTheCodeVersion checks in detail.
    Engine::Assets::Configure({.contentRoot = server_->BaseUrl(),
                               .catalogName = "catalog_0.json",
                               .publicKeyHex = key_.PublicKeyHex(),
                               .cacheFolder = TestFolder() / "cache"});
}

void GameBootstrapStartupTest::StartHost(int answerDelayFrames, Json launchParameters) {
    Engine::SimulatedHost::Options options;
    options.serviceAddress = server_->BaseUrl();
    if (autoLogin_) options.user = User();
    options.launchParameters = std::move(launchParameters);
    options.answerDelayFrames = answerDelayFrames;
    host_ = std::make_shared<Engine::SimulatedHost>(options, Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName)));
    Engine::HostBridge::Install(host_);
}

Json GameBootstrapStartupTest::User() { return Json{{"uid", "u1"}, {"uname", "tester"}, {"fjwuss", kToken}}; }

void GameBootstrapStartupTest::StartGameServer(std::uint16_t port) {
    Engine::SceneObject& object = Engine::SceneObject::Create("TestGameServer");
    object.DontDestroyOnLoad();
    gameServer_ = &object.AddComponent<Engine::Net::NetworkManager>();
    ASSERT_TRUE(gameServer_->StartServer("127.0.0.1", port));
}

GameBootstrap& GameBootstrapStartupTest::LoadStartupScene(bool serverBuild) {
    // Registered before the scene is parsed and instantiated, since its root holds this component
    // and the registration settles which build it is.
    GameBootstrap::RegisterComponentType(serverBuild);
    const std::vector<std::uint8_t> text = ReadBytes(fs::path(VELTO_CONTENT_DIR) / "startup/scene_startup.json");
    Engine::SceneAsset scene;
    std::string error;
    EXPECT_TRUE(Engine::SceneAsset::TryParse(std::string(text.begin(), text.end()), scene, error)) << error;
    Engine::SceneManager::LoadScene(scene.Name(), Engine::LoadSceneMode::Single);
    Engine::SceneObject& root = scene.Roots().front().Instantiate();
    GameBootstrap* bootstrap = root.GetComponent<GameBootstrap>();
    EXPECT_NE(bootstrap, nullptr);
    // Set before the caller steps a frame. Frames advance the clock by a fixed amount however
    // little real time passes, so a short limit could run out before an answer arrives.
    bootstrap->configWaitSeconds = kGenerousWaitSeconds;
    return *bootstrap;
}

GameBootstrap& GameBootstrapStartupTest::StartClient(ContentOptions options) {
    // The game server comes first because its port is written into the template before the content
    // is built; this replaces any gamePort the caller gave.
    StartGameServer();
    options.gamePort = gameServer_->ServerPort();
    Publish(options);
    StartHost();
    return LoadStartupScene(false);
}

void GameBootstrapStartupTest::StepFrame() {
    while (host_ && host_->PostRequestsInFlight() > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    Engine::FrameLoop::Step(kFrame);
}

bool GameBootstrapStartupTest::StepUntil(const std::function<bool()>& done, const std::function<void()>& afterFrame) {
    const auto deadline = std::chrono::steady_clock::now() + kRealLimit;
    // Tested before the first step, so a condition that already holds steps no frame. afterFrame
    // also sees the frame that makes it hold, since it runs before the next test.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        StepFrame();
        if (afterFrame) afterFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return true;
}

void GameBootstrapStartupTest::StepSeconds(double seconds) {
    // Steps whole frames, so the clock may pass the mark by up to one frame; zero or negative
    // seconds step none.
    const double until = Engine::Time::RealtimeSinceStartup() + seconds;
    while (Engine::Time::RealtimeSinceStartup() < until) StepFrame();
}

// True means the start-up ended, not that it succeeded; a test checks StartupCompleted for that.
bool GameBootstrapStartupTest::Finished(const GameBootstrap& bootstrap) {
    return StepUntil([&] { return bootstrap.StartupEnded(); });
}

std::vector<std::string> GameBootstrapStartupTest::Funcs() const {
    std::vector<std::string> funcs;
    for (const Json& call : host_->Calls()) funcs.push_back(call["func"].get<std::string>());
    return funcs;
}

std::vector<Tracker> GameBootstrapStartupTest::Trackers() const {
    std::vector<Tracker> trackers;
    for (const Json& call : host_->Calls("trackerLog")) {
        // The call's params is a string holding JSON, so it is parsed again; the object inside has
        // its own params with the properties. An event with two properties gives two trackers, one
        // without properties gives none.
        const Json params = Json::parse(call["params"].get<std::string>());
        for (const auto& [property, value] : params["params"].items()) {
            trackers.push_back({params["eventName"].get<std::string>(), property, value.get<std::string>()});
        }
    }
    return trackers;
}

std::size_t GameBootstrapStartupTest::PostRequests() const { return host_->Calls("PostRequest").size(); }

std::size_t GameBootstrapStartupTest::Requested(const std::string& path) const {
    std::size_t count = 0;
    for (const std::string& requested : server_->RequestedPaths()) count += requested == path ? 1 : 0;
    return count;
}

void GameBootstrapStartupTest::Click(const Engine::Ref<Engine::UI::Button>& button) { ASSERT_TRUE(button && button->Click()); }
}  // namespace GameCode::Bootstrap::Testing
