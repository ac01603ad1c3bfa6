/*
 * Runs a whole client or server session: command line, content, host connection, start-up scene,
 * frame loop and the closing summary. Main turns bad arguments and exceptions into exit codes, and
 * Run installs the signal handlers before it builds a Session. The Session sets everything up in a
 * fixed order and then leaves control to the frame loop, whose frame-start hook, EachFrame,
 * watches for signals, time limits, a lost host and the end of the start-up. readySeconds_ is the
 * turning point: it separates the exit codes for stopping early from those for stopping a started
 * game.
 */
#include "apps/client/VeltoLauncher.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "apps/client/InteractionScript.h"
#include "apps/client/StartupScene.h"
#include "apps/client/VorgaConfigService.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/host/DedicatedServerHostTransport.h"
#include "engine/host/ExternalHostTransport.h"
#include "engine/host/HostBridge.h"
#include "engine/host/SimulatedHost.h"
#include "engine/net/NetworkManager.h"
#include "engine/particles/ParticleComponentTypes.h"
#include "engine/physics/PhysicsComponentTypes.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "engine/render/PipelineRenderer.h"
#include "engine/ui/ComponentTypes.h"
#include "engine/ui/TerminalPresenter.h"
#include "src/bootstrap/GameBootstrapHotCode.h"
#include "src/core/camera/CameraBrainTickerFeature.h"
#include "src/core/scene/SceneComponentTypes.h"
#include "src/core/web/WebImageLoader.h"
#include "src/core/audio/GameAudioComponentTypes.h"
#include "src/core/audio/GameAudioManagerSingleton.h"
#include "src/core/audio/VeltoAsyncMP3Player.h"
#include "src/fjwsdk/FJWSDK.h"
#include "src/fx/FxComponentTypes.h"
#include "src/localization/LocalizationDictionary.h"
#include "src/npc/BlueFishNpc.h"
#include "src/fjwsdk/example/TestManager.h"
#include "tools/content/ContentServer.h"

namespace VeltoApp {
namespace {

namespace fs = std::filesystem;
using GameCode::Bootstrap::GameBootstrap;
using Clock = std::chrono::steady_clock;

constexpr const char* kCatalogName = "catalog_0.json";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kLogFileName = "velto-client.log";
/// The host bridge's example screen in the content.
constexpr const char* kExampleScreenKey = "prefab/fjw_example";
// Each byte becomes two hex digits, so a token is 32 characters long.
constexpr std::size_t kTokenBytes = 16;

// The signal that waits to be handled, 0 for none. A second signal before the next frame replaces
// the first, which is enough because both lead to the same quit.
std::atomic<int> pendingSignal{0};

// Does nothing but store the number: a handler can interrupt the program anywhere, even inside an
// allocation or a lock, so the quit itself is left to EachFrame.
extern "C" void OnStopSignal(int signal) { pendingSignal.store(signal); }

// Cuts white space at the end only, so a key file that ends in a newline gives the bare key. A
// file of nothing but white space gives an empty string; one that cannot be opened throws, which
// Main reports.
std::string ReadTrimmed(const fs::path& path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

/// A fresh session token for the simulated host's user (never written anywhere).
std::string NewSessionToken() {
    std::random_device random;
    std::string token;
    // One draw per byte, cut to its low eight bits. The zero padding keeps the length fixed: 5
    // becomes "05".
    for (std::size_t i = 0; i < kTokenBytes; ++i) token += fmt::format("{:02x}", random() & 0xFFu);
    return token;
}

/// The loaded scenes, then the survivors'.
std::vector<Engine::Scene*> AllScenes() {
    std::vector<Engine::Scene*> scenes = Engine::SceneManager::LoadedScenes();
    scenes.push_back(&Engine::SceneManager::SurvivorScene());
    return scenes;
}

// Searches anew on every call and caches nothing, so callers get null until a scene with a manager
// is loaded and cannot hold on to one that is gone. With several, the first found wins, loaded
// scenes before the survivors.
Engine::Net::NetworkManager* FindNetworkManager() {
    for (Engine::Scene* scene : AllScenes()) {
        for (Engine::SceneObject* root : scene->RootObjects()) {
            if (auto* manager = root->GetComponentInChildren<Engine::Net::NetworkManager>(true)) return manager;
        }
    }
    return nullptr;
}

/// Writes the file under a temporary name first, so that a reader never sees half of it.
void WriteAtomically(const fs::path& path, const std::string& text) {
    // The temporary file lies in the same folder as the target, because a rename replaces a file
    // in one step only within one file system.
    const fs::path temporary = path.string() + ".tmp";
    {
        // The inner block closes the file before it is renamed.
        std::ofstream file(temporary, std::ios::trunc);
        file << text;
        // Flushing here brings out a write error, such as a full disk, while it can still be
        // thrown; the destructor would swallow it. A file that failed to open is caught by the
        // same test.
        if (!file.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

/// Makes the file readable by its owner only (an older one too): log lines name users and servers.
void CreatePrivately(const fs::path& path) {
    // Opened for appending and without truncation, so the lines of earlier runs stay. The
    // descriptor serves only to create the file and set its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    // The mode given to open counts only for a new file, so an existing one is restricted here.
    // The result is kept so that the descriptor is closed before the throw.
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot restrict " + path.string());
}

/// Everything one run holds.
class Session {
public:
    // The clock starts with the Session, so the time to readiness and the --seconds limit include
    // the set-up of content and host.
    explicit Session(const AppOptions& options)
        : options_(options), started_(Clock::now()), interaction_(options.interact) {}

    // Sets up, runs the frame loop until something asks to quit, then takes things down. The order
    // matters on both sides of the loop; an exception during set-up goes up to Main.
    int Run() {
        // Content comes before the host, because the simulated host is given the service address
        // found here.
        SetUpContent();
        SetUpHost();
        // All component types are registered before StartupScene::Load, which builds its objects
        // from data.
        GameBootstrap::RegisterComponentType(options_.role == Role::Server);
        Engine::UI::RegisterComponentTypes();
        GameCode::Core::WebImageLoader::RegisterComponentType();
        Engine::Net::NetworkManager::RegisterComponentType();
        Engine::RegisterPhysicsComponentTypes();
        Engine::RegisterParticleComponentTypes();
        if (options_.role == Role::Client) TestCode::TestManager::RegisterComponentType();
        GameCode::Core::GameAudioComponentTypes::Register();
        GameCode::Core::SceneComponentTypes::Register();
        GameCode::Fx::FxComponentTypes::Register();
        GameCode::Localization::LocalizationDictionary::RegisterComponentTypes();
        GameCode::Npc::BlueFishNpc::RegisterComponentType();
        GameBootstrap& bootstrap = StartupScene::Load();
        bootstrap_ = &bootstrap;
        // Set before the first frame runs; without the option the component keeps its own value.
        if (options_.configWaitSeconds) bootstrap.configWaitSeconds = *options_.configWaitSeconds;
        if (options_.role == Role::Client) {
            SetUpPresenter(bootstrap);
            // After the presenter: on a drawn screen the audio libraries' account goes to the log file.
            SetUpAudio(bootstrap);
            SetUpMp3Downloads(options_);
        }
        // The render pipeline's renderer: its feature ticks the camera rig before each render.
        renderer_.AddFeature(std::make_unique<GameCode::Character::CameraBrainTickerFeature>());
        frameHook_ = Engine::FrameLoop::AddHook(Engine::FramePhase::FrameStart, [this] { EachFrame(); });
        // The start-up goes on as soon as each of its waits is over; the game keeps the frame rate.
        Engine::FrameLoop::SetLoading(true);
        int code = Engine::FrameLoop::Run();
        // The hook captures this, so it is removed before the end of the run is worked out and
        // nothing below is changed by another frame.
        frameHook_.Reset();
        // A launcher must be able to tell a run whose game connection went away from a good one.
        if (code == VeltoLauncher::kExitSuccess && ConnectionLost(FindNetworkManager())) {
            // Only a success is replaced. A run that already ended with a failure code keeps it,
            // since that code tells more about the cause.
            code = VeltoLauncher::kExitConnectionLost;
        }
        const std::string summary = Summary(code);
        // Must follow the connection test and the summary: stopping the client first would make
        // every connected run look like a lost connection.
        LeaveTheGame();
        Engine::AudioSystem::UseBackend(nullptr);  // closes the sound device
        std::fprintf(Output(), "%s\n", summary.c_str());
        std::fflush(Output());
        // Present only when the content was served in process.
        if (contentServer_) contentServer_->Stop();
        Engine::HostBridge::Install(nullptr);
        return code;
    }

private:
    /// Real output (silent without a sound device) and the loading screen's sound, which is part
    /// of the program like the start-up scene.
    static void SetUpAudio(GameBootstrap& bootstrap) {
        Engine::AudioSystem::UseOpenAL();
        auto* source = dynamic_cast<Engine::AudioSource*>(bootstrap.audioSource.Get());
        // Without a source in the scene there is nothing to give a clip to, but the sound output
        // chosen above stays in use for the game.
        if (source == nullptr) return;
        std::ifstream file(VELTO_LOADING_SOUND_FILE, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto clip = std::make_shared<Engine::AudioClip>();
        std::string error;
        // A sound that cannot be decoded costs a warning and not the start-up.
        if (!Engine::AudioClip::TryDecodeMp3(bytes, *clip, error)) {
            Engine::Log::Warning(std::string("The loading screen's sound is missing: ") + error);
            return;
        }
        source->SetClip(std::move(clip));
    }

    static void SetUpMp3Downloads(const AppOptions& options) {
        // Begins with the settings in force, so an option that was not given changes nothing: with
        // only --mp3-stall-seconds 30 the connection limit stays as it was.
        GameCode::Core::VeltoAsyncMP3Player::DownloadSettings settings =
            GameCode::Core::VeltoAsyncMP3Player::CurrentDownloadSettings();
        if (options.mp3ConnectTimeoutSeconds) settings.connectTimeoutSeconds = *options.mp3ConnectTimeoutSeconds;
        if (options.mp3StallSeconds) settings.lowSpeedSeconds = *options.mp3StallSeconds;
        GameCode::Core::VeltoAsyncMP3Player::SetDownloadSettings(settings);
    }

    /// The audio services, warmed once the client's content is there; the scene's playlist finds
    /// them when it next tries.
    static Engine::Task<> WarmUpAudio() {
        // One after the other: the audio manager's warm-up begins when the player's is over.
        co_await GameCode::Core::VeltoAsyncMP3Player::Warmup();
        co_await GameCode::Core::GameAudioManagerSingleton::Warmup();
    }

    // Settles two addresses from the options. An http(s) address serves as both content root and
    // configuration service; a folder is the content root with no service address; with neither,
    // the in-process server's address is used for both.
    void SetUpContent() {
        std::string contentRoot = options_.content;
        std::string serviceAddress = options_.content.starts_with("http") ? options_.content : std::string();
        if (options_.content.empty()) {
            if (!fs::is_directory(options_.serveContent)) {
                throw std::runtime_error("no content folder at " + options_.serveContent +
                                         " (the build makes the demo content)");
            }
            VorgaConfigService service;
            std::string error;
            // The configuration is loaded before the server is made, so a bad file ends the run
            // before anything listens.
            if (!VorgaConfigService::TryLoad(options_.configFile, service, error)) throw std::runtime_error(error);
            contentServer_ = std::make_unique<Tools::ContentServer>(options_.serveContent);
            // Registered before Start, so the configuration service is there from the first
            // request.
            service.Register(*contentServer_);
            contentServer_->Start();
            contentRoot = serviceAddress = contentServer_->BaseUrl();
        }
        contentRoot_ = contentRoot;
        serviceAddress_ = serviceAddress;
        Engine::AssetSettings settings;
        settings.contentRoot = contentRoot;
        settings.catalogName = kCatalogName;
        // Read for every kind of content, and a missing file ends the set-up. The default is the
        // demo's key, so content signed with another key needs --public-key-file.
        settings.publicKeyHex = ReadTrimmed(options_.publicKeyFile);
        // Left alone when empty, so the asset settings' own default folder holds.
        if (!options_.cacheFolder.empty()) settings.cacheFolder = options_.cacheFolder;
        Engine::Assets::Configure(settings);
    }

    void SetUpHost() {
        // Every transport gets the same receiver, so the game hears from its host in one way
        // whichever is chosen below.
        const Engine::HostReceiver receiver = Engine::HostBridge::PostTo(std::string(FJWSDK::kObjectName));
        // The role is tested first. A server's host option still has its default "simulated",
        // because the parser does not know --host for that role.
        if (options_.role == Role::Server) {
            Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>(receiver));
        } else if (options_.host == "stdio") {
            externalHost_ = std::make_shared<Engine::ExternalHostTransport>(STDIN_FILENO, STDOUT_FILENO, receiver);
            Engine::HostBridge::Install(externalHost_);
        } else if (options_.host.starts_with("unix:")) {
            // Drops the five characters of "unix:", so "unix:/tmp/host.sock" connects to
            // "/tmp/host.sock". The parser has made sure that some path is left.
            externalHost_ = Engine::ExternalHostTransport::ConnectUnixSocket(options_.host.substr(5), receiver);
            Engine::HostBridge::Install(externalHost_);
        } else {
            // externalHost_ stays null on this path, so EndWhenTheHostIsGone has nothing to watch.
            Engine::SimulatedHost::Options host;
            host.serviceAddress = serviceAddress_;
            host.user = nlohmann::ordered_json{{"uid", options_.user}, {"uname", options_.user}, {"fjwuss", NewSessionToken()}};
            // Sent as the number 1 or 0, not as a JSON boolean.
            host.launchParameters = nlohmann::ordered_json{{"isOnline", options_.online ? 1 : 0}};
            Engine::HostBridge::Install(std::make_shared<Engine::SimulatedHost>(host, receiver));
        }
    }

    /// Where the presenter and the summary write: standard error when standard output carries the host.
    std::FILE* Output() const { return options_.host == "stdio" && options_.role == Role::Client ? stderr : stdout; }

    void SetUpPresenter(GameBootstrap& bootstrap) {
        Engine::SceneObject& object = Engine::SceneObject::Create(VeltoLauncher::kObjectName);
        // Kept across scene loads, because the presenter goes on showing the game after the
        // start-up scene.
        object.DontDestroyOnLoad();
        auto& presenter = object.AddComponent<Engine::UI::TerminalPresenter>();
        // Keys are not asked for with a stdio host, since standard input then carries the host's
        // messages.
        Engine::UI::TerminalPresenter::Options presenting =
            Engine::UI::TerminalPresenter::ForStandardStreams(!options_.nonInteractive && options_.host != "stdio");
        // Plain lines are forced when the text goes to standard error or nobody is there to
        // answer, whatever the streams themselves would allow.
        if (Output() == stderr || options_.nonInteractive) presenting.mode = Engine::UI::TerminalPresenter::Mode::Plain;
        std::FILE* out = Output();
        // Captures the stream pointer by value and not the Session. The flush makes each piece of
        // text appear at once, also when the output is a pipe.
        presenting.write = [out](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), out);
            std::fflush(out);
        };
        drawsScreen_ = presenting.mode == Engine::UI::TerminalPresenter::Mode::Terminal;
        // Only a redrawn screen needs this; in plain mode log and presenter lines can share the
        // console.
        if (drawsScreen_) SendLogToFile();
        presenter.SetOptions(std::move(presenting));
        presenter.SetRoot(bootstrap.bootstrapUI);
        presenter_ = &presenter;
    }

    /// On a drawn screen the log would scroll it away: it goes to a file in the data folder instead.
    void SendLogToFile() {
        fs::create_directories(Engine::Application::DataFolder());
        logPath_ = Engine::Application::DataFolder() / kLogFileName;
        // Comes before the stream is opened, so no line is written while others could still read
        // the file.
        CreatePrivately(logPath_);
        auto file = std::make_shared<std::ofstream>(logPath_, std::ios::app);
        auto mutex = std::make_shared<std::mutex>();
        // The listener shares ownership of the file and the mutex, so both live as long as it
        // does, even past this Session. The mutex keeps lines whole when several threads log at
        // the same time.
        Engine::Log::AddListener([file, mutex](Engine::LogLevel level, std::string_view text) {
            std::lock_guard lock(*mutex);
            *file << "[" << Engine::ToString(level) << "] " << text << "\n";
            // Flushed per line, so the log is complete up to the last message if the program dies.
            file->flush();
        });
        // Done last: if creating the folder or the file throws, the console log is still on.
        Engine::Log::SetConsoleEnabled(false);
    }

    // Seconds on a steady clock, so a change of the system time neither ends a run early nor
    // prolongs it.
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    // Runs at the start of each frame. The reasons to stop are looked at first, then the network
    // manager, then readiness; what needs a finished start-up comes after OnReady, so it already
    // runs in the frame that becomes ready.
    void EachFrame() {
        // The exchange takes the signal and clears it in one step, so each is handled once and one
        // that arrives meanwhile waits for the next frame.
        if (const int signal = pendingSignal.exchange(0); signal != 0) {
            Engine::Application::Quit(readySeconds_ ? VeltoLauncher::kExitSuccess : VeltoLauncher::kExitInterrupted);
        }
        // The test for an earlier quit keeps that quit's exit code. With --seconds 5, the first
        // frame at or after 5.0 s ends the run: as a success if the start-up was over, else as not
        // ready in time.
        if (options_.seconds > 0.0 && Elapsed() >= options_.seconds && !Engine::Application::IsQuitRequested()) {
            Engine::Application::Quit(readySeconds_ ? VeltoLauncher::kExitSuccess : VeltoLauncher::kExitNotReadyInTime);
        }
        EndWhenTheHostIsGone();
        Engine::Net::NetworkManager* manager = FindNetworkManager();
        // The command line's address goes in once, in the first frame that finds a manager; later
        // changes made by the game are not overwritten. An option that was not given leaves the
        // content's value.
        if (manager != nullptr && !networkConfigured_) {
            if (options_.gameAddress) manager->address = *options_.gameAddress;
            if (options_.gamePort) manager->port = *options_.gamePort;
            networkConfigured_ = true;
        }
        if (manager != nullptr && manager->IsServerStarted()) {
            // Looked at in every frame, but ids go into a set: a player who stays for a thousand
            // frames counts once, and one who has left still counts.
            for (const Engine::Net::NetworkConnection& connection : manager->ServerConnections()) {
                playersSeen_.insert(connection.ClientId());
            }
        }
        // OnReady fills readySeconds_, so this happens once per run.
        if (!readySeconds_ && bootstrap_ && bootstrap_->StartupCompleted()) OnReady(manager);
        if (readySeconds_ && options_.role == Role::Client) {
            WatchConnection(manager);
            interaction_.Tick(manager, Elapsed());
        }
        // Repeated each frame, because canvases come and go with the game's scenes.
        if (readySeconds_ && drawsScreen_ && !options_.exampleScreen) ShowGameScreen();
        // With an example screen, OnReady does not quit; the run ends here, once the screen has
        // really been shown.
        if (options_.exitWhenReady && ExampleScreenShown()) Engine::Application::Quit(VeltoLauncher::kExitSuccess);
        // Ended but not completed means that the start-up failed or was left. A quit that was
        // asked for earlier keeps its own code.
        if (bootstrap_ && bootstrap_->StartupEnded() && !bootstrap_->StartupCompleted() &&
            !Engine::Application::IsQuitRequested()) {
            Engine::FrameLoop::SetLoading(false);
            Engine::Application::Quit(VeltoLauncher::kExitStartupFailed);
        }
    }

    /// On quit (a signal included) the peer is told at once, so that the server frees the player's
    /// slot now instead of after its time-out.
    static void LeaveTheGame() {
        // Both sides are stopped whatever the role, and there is nothing to do when no manager was
        // ever loaded.
        if (Engine::Net::NetworkManager* manager = FindNetworkManager()) {
            manager->StopClient();
            manager->StopServer();
        }
    }

    /// Without its host the client gets no login and no answers: waiting would be for ever.
    void EndWhenTheHostIsGone() {
        // Only an external host can go away. This holds after the start-up too, so losing the host
        // later ends the run with the same code.
        if (!externalHost_ || externalHost_->Connected() || Engine::Application::IsQuitRequested()) return;
        Engine::Log::Error(VeltoLauncher::kHostClosedError);
        Engine::Application::Quit(VeltoLauncher::kExitStartupFailed);
    }

    // The one-time step from start-up to game. The manager may be null here.
    void OnReady(Engine::Net::NetworkManager* manager) {
        // Set before anything else, since EachFrame chooses exit codes by it.
        readySeconds_ = Elapsed();
        Engine::FrameLoop::SetLoading(false);
        // Not waited for, so a slow audio warm-up does not hold up the ready file or the game.
        if (options_.role == Role::Client) WarmUpAudio().Forget();
        if (!options_.readyFile.empty()) {
            // Port 0 stands for "no server running", which is what a client writes. A server
            // writes the port it really listens on.
            const int port = manager != nullptr && manager->IsServerStarted() ? manager->ServerPort() : 0;
            WriteAtomically(options_.readyFile, fmt::format("content={}\nport={}\n", contentRoot_, port));
        }
        // The example screen takes precedence over quitting at once: its copy is made
        // asynchronously, so --exit-when-ready has to wait for it.
        if (options_.exampleScreen && options_.role == Role::Client) {
            ShowExampleScreen();
        } else if (options_.exitWhenReady) {
            Engine::Application::Quit(VeltoLauncher::kExitSuccess);
        }
    }

    /// The example screen replaces the loading screen on the presenter once its copy is made.
    void ShowExampleScreen() {
        exampleScreen_ = Engine::Assets::InstantiateAsync(kExampleScreenKey);
        exampleScreen_.OnCompleted([this](const Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>>& operation) {
            if (!operation.Succeeded()) {
                Engine::Log::Error(fmt::format("the example screen \"{}\" could not be made", kExampleScreenKey));
                // Without this quit, a run with --exit-when-ready would go on, because
                // ExampleScreenShown cannot become true without the copy.
                if (options_.exitWhenReady) Engine::Application::Quit(VeltoLauncher::kExitStartupFailed);
                return;
            }
            exampleRoot_ = operation.Result();
            if (presenter_) presenter_->SetRoot(exampleRoot_);
        });
    }

    /// After the start-up a drawn screen shows the game's canvases (its status lines) below the
    /// loading screen, which keeps its dialogs; plain output has the game's lines in the log.
    void ShowGameScreen() {
        if (!presenter_ || !bootstrap_) return;
        // Built afresh on each call with the loading screen first, so canvases that were removed
        // drop out by themselves.
        std::vector<Engine::Ref<Engine::SceneObject>> roots = {bootstrap_->bootstrapUI};
        for (Engine::Scene* scene : AllScenes()) {
            for (Engine::SceneObject* root : scene->RootObjects()) {
                // Only a canvas on the root object itself counts; one further down is not searched
                // for.
                if (root->GetComponent<Engine::Canvas>() != nullptr) roots.emplace_back(root);
            }
        }
        presenter_->SetRoots(std::move(roots));
    }

    /// The presenter has shown the example screen's buttons.
    bool ExampleScreenShown() const {
        // False until the copy exists, and again if either object is gone.
        if (!presenter_ || !exampleRoot_) return false;
        const std::vector<Engine::Ref<Engine::UI::Button>>& buttons = presenter_->Shown().buttons;
        // Asking for just some button is not enough: the presenter may still hold the loading
        // screen's from an earlier frame. The first one has to lie below the example screen's
        // root.
        return !buttons.empty() && buttons.front() &&
               buttons.front()->Owner().GetTransform().IsChildOf(exampleRoot_->GetTransform());
    }

    /// Client: whether the game connection is up, and why it last ended (kept while a new
    /// attempt runs, which clears the manager's reason).
    void WatchConnection(const Engine::Net::NetworkManager* manager) {
        if (manager == nullptr) return;
        if (manager->IsClientStarted()) {
            wasConnected_ = true;
            lostReason_.reset();
        } else if (wasConnected_ && manager->ClientStopReason()) {
            // Recorded only after a connection had been up, so a client that never got in reports
            // "not connected" without a reason.
            lostReason_ = *manager->ClientStopReason();
        }
    }

    /// Client: it was connected after the start-up and is not at the end (only a client's
    /// frames watch the connection).
    bool ConnectionLost(const Engine::Net::NetworkManager* manager) const {
        // A manager that is gone counts as a lost connection, but a client that was never
        // connected has lost nothing.
        return wasConnected_ && (manager == nullptr || !manager->IsClientStarted());
    }

    std::string ClientConnectionText(const Engine::Net::NetworkManager* manager) const {
        if (manager != nullptr && manager->IsClientStarted()) {
            return fmt::format("connected to {}:{}", manager->address, manager->port);
        }
        if (!ConnectionLost(manager)) return "not connected";
        // Address and reason are added only when known, so the text can shrink to "connection
        // lost, not restored".
        const std::string where = manager != nullptr ? fmt::format(" to {}:{}", manager->address, manager->port) : "";
        const std::string why = lostReason_ ? fmt::format(" ({})", Engine::Net::ToString(*lostReason_)) : "";
        return "connection" + where + " lost" + why + ", not restored";
    }

    /// Taken before the game is left, so that it tells how the run ended; printed last.
    std::string Summary(int code) const {
        const Engine::Net::NetworkManager* manager = FindNetworkManager();
        const std::string state =
            readySeconds_ ? fmt::format("ready after {:.2f} s", *readySeconds_) : std::string("start-up not finished");
        // Counts 0 modules when the start-up component is gone or was never set.
        const std::size_t modules = bootstrap_ ? bootstrap_->hotCode->hotCodes.size() : 0;
        std::string line;
        if (options_.role == Role::Server) {
            // Reports ServerPort and not the configured port: with --listen HOST:0 the configured
            // one is 0 and the running server knows the port that was picked.
            const std::string listening = manager != nullptr && manager->IsServerStarted()
                                              ? fmt::format("listening on {}:{}", manager->address, manager->ServerPort())
                                              : std::string("not listening");
            line = fmt::format("velto-server: {}; {} modules; {}; {} players joined; ran {:.1f} s; exit {}", state,
                               modules, listening, playersSeen_.size(), Elapsed(), code);
        } else {
            const std::string connected = ClientConnectionText(manager);
            // What arrived, not what the catalogue announced (a forged size could even be negative).
            const auto downloaded = static_cast<std::int64_t>(Engine::Assets::ReceivedBytes());
            line = fmt::format(
                "velto-client {}: {}; downloaded {}; {} modules; {}; {} camera(s); interaction: {}; ran {:.1f} s; exit {}",
                options_.user, state, GameBootstrap::FormatBytes(downloaded), modules, connected,
                Engine::Camera::Rendering().size(), interaction_.Report(), Elapsed(), code);
            // Only a drawn screen sends its log to a file, so the path is named only then.
            if (!logPath_.empty()) line += "; log in " + logPath_.string();
        }
        return line;
    }

    // A reference, so the caller's options must outlive the Session; Main holds them until Run has
    // returned.
    const AppOptions& options_;
    const Clock::time_point started_;
    std::unique_ptr<Tools::ContentServer> contentServer_;
    std::shared_ptr<Engine::ExternalHostTransport> externalHost_;
    std::string contentRoot_;
    std::string serviceAddress_;
    // The references to scene objects are tested before use, because the objects belong to their
    // scenes and can be gone while the Session lives.
    Engine::Ref<GameBootstrap> bootstrap_;
    Engine::Ref<Engine::UI::TerminalPresenter> presenter_;
    Engine::AssetOperationT<Engine::Ref<Engine::SceneObject>> exampleScreen_;
    Engine::Ref<Engine::SceneObject> exampleRoot_;
    Engine::FrameHook frameHook_;
    Engine::PipelineRenderer renderer_;
    // Seconds from the start to readiness; empty means that the start-up has not finished, so it
    // is also the flag for it.
    std::optional<double> readySeconds_;
    /// Connection ids the server has had, for the summary.
    std::set<std::int32_t> playersSeen_;
    bool networkConfigured_ = false;
    /// Client: the game connection was up at some frame after the start-up.
    bool wasConnected_ = false;
    std::optional<Engine::Net::DisconnectReason> lostReason_;
    /// The presenter redraws a terminal (else it writes plain lines).
    bool drawsScreen_ = false;
    fs::path logPath_;
    InteractionScript interaction_;
};

}  // namespace

// Usage errors and --help are settled before anything is set up. Help goes to standard output as
// the answer asked for; a bad command line gets its message and the usage on standard error.
int VeltoLauncher::Main(Role role, int argc, const char* const* argv) {
    AppOptions options;
    std::string error;
    const char* name = role == Role::Client ? "velto-client" : "velto-server";
    if (!AppOptions::Parse(role, argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", name, error.c_str(), AppOptions::Usage(role).c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(AppOptions::Usage(role).c_str(), stdout);
        return kExitSuccess;
    }
    try {
        // Whatever the set-up throws, such as a missing key file or content folder, ends here as
        // one line on standard error and the start-up failure code.
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return kExitStartupFailed;
    }
}

int VeltoLauncher::Run(const AppOptions& options) {
    // Installed before the Session is made, so a signal during the set-up is remembered and
    // handled in the first frame.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    Engine::Application::SetIdentifier(kApplicationIdentifier);
    Engine::Application::SetVersion(kVersion);
    Session session(options);
    return session.Run();
}

}  // namespace VeltoApp
