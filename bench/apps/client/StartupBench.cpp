// Time from process start to a finished start-up (client: loading screen gone; server: marked
// ready), cold (empty cache, a 50 MB label) and warm (full cache), against a baseline of curl
// fetching the same files plus a process that starts an empty frame loop. Run by hand:
//
//     velto_startup_bench [runs]        (default 5; prints medians and ratios)
//
// It builds its own signed content (the sample modules plus 50 MB of art labelled for both
// roles), serves it on 127.0.0.1 with the configuration service, and starts the executables.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "apps/client/VorgaConfigService.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/ContentServer.h"
#include "tools/content/SigningKey.h"
#include "tests/support/SpawnWithOutput.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kArtBytes = 50u * 1024 * 1024;
constexpr const char* kModules[] = {"GameCode.Data",    "ServerCode.API", "ClientCode.API",        "GameCode.Character",
                                    "GameCode.Network", "GameCode.UI",    "GameCode.Bootstrap.Hot"};
constexpr auto kLimit = 120s;

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

/// The demo content's shape, with 50 MB of incompressible art for both roles.
void BuildContent(const fs::path& out, const Tools::SigningKey& key) {
    const fs::path content = VELTO_CONTENT_SOURCE_DIR;
    const fs::path modules = VELTO_MODULE_DIR;
    Tools::ContentBuilder builder;
    const std::vector<std::string> code{"hot_runtime", "hotdll", "client", "server"};
    for (const char* module : kModules) {
        for (const char* extension : {".so", ".pdb"}) {
            const std::string name = std::string(module) + extension;
            builder.Add("code.bundle", {.key = "hotdll/" + name, .name = name, .type = Engine::AssetType::Bytes,
                                        .labels = code, .dependencies = {}, .data = ReadBytes(modules / name)});
        }
    }
    builder.Add("code.bundle", {.key = "metadll/GameScriptMetadata", .name = "GameScriptMetadata.json",
                                .type = Engine::AssetType::Text, .labels = {"hot_runtime", "metadll", "client", "server"},
                                .dependencies = {}, .data = ReadBytes(modules / "GameScriptMetadata.json")});
    const std::vector<std::string> both{"client", "server"};
    const std::pair<const char*, const char*> templates[] = {{"prefab/network_manager", "templates/network_manager.json"},
                                                             {"prefab/camera", "templates/camera.json"},
                                                             {"prefab/event_system", "templates/event_system.json"}};
    for (const auto& [templateKey, file] : templates) {
        builder.Add("base.bundle", {.key = templateKey, .name = {}, .type = Engine::AssetType::Template, .labels = both,
                                    .dependencies = {}, .data = ReadBytes(content / file)});
    }
    builder.Add("base.bundle", {.key = "singleton/game_audio_manager", .name = {}, .type = Engine::AssetType::Template,
                                .labels = {"client"}, .dependencies = {},
                                .data = ReadBytes(content / "templates/game_audio_manager.json")});
    builder.Add("base.bundle", {.key = "scene/scene_void", .name = {}, .type = Engine::AssetType::Scene, .labels = both,
                                .dependencies = {}, .data = ReadBytes(content / "scenes/scene_void.json")});
    std::vector<std::uint8_t> art(kArtBytes);
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < art.size(); i += 8) {
        const std::uint64_t value = random();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&value), std::min<std::size_t>(8, art.size() - i), &art[i]);
    }
    builder.Add("art.bundle", {.key = "art/pack", .name = {}, .type = Engine::AssetType::Bytes, .labels = both,
                               .dependencies = {}, .data = std::move(art)});
    builder.Add("base.bundle", {.key = "data/server_rules", .name = {}, .type = Engine::AssetType::Text,
                                .labels = {"server"}, .dependencies = {}, .data = TextBytes("{}")});
    Tools::ContentBuilder::Output output;
    std::string error;
    if (!builder.TryWrite(out, "catalog_dev_103501671", key, output, error)) throw std::runtime_error(error);
}

/// Starts a program with extra environment entries, its output going to a file.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extra, const fs::path& output) {
    const std::string program = args.front();
    const pid_t pid = Engine::Testing::SpawnWithOutput(std::move(args), extra, output);
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Seconds from the start of the program to its exit (which must be 0).
double TimeRun(std::vector<std::string> args, const std::vector<std::string>& extra, const fs::path& output) {
    const Clock::time_point start = Clock::now();
    const int code = WaitFor(Spawn(std::move(args), extra, output));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (code != 0) throw std::runtime_error("exit " + std::to_string(code) + "; see " + output.string());
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--empty-frame-loop") {
        Engine::Application::Quit(0);  // the loop starts, runs its first frame and stops
        return Engine::FrameLoop::Run(1);
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path work = fs::temp_directory_path() / ("velto-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    try {
        const Tools::SigningKey key = Tools::SigningKey::Generate();
        const fs::path content = work / "content";
        BuildContent(content, key);
        const fs::path publicKey = work / "content.pub";
        std::ofstream(publicKey) << key.PublicKeyHex() << "\n";
        VeltoApp::VorgaConfigService service;
        std::string error;
        if (!VeltoApp::VorgaConfigService::TryLoad(fs::path(VELTO_CONTENT_SOURCE_DIR) / "vorgaconfig.json", service, error)) {
            throw std::runtime_error(error);
        }
        Tools::ContentServer server(content);
        service.Register(server);
        server.Start();
        const std::string url = server.BaseUrl();
        const std::vector<std::string> serverEnvironment{"ForceCodeVersion=103501671",
                                                         "ServiceEndpoint=http://127.0.0.1/bench", "ServiceAppId=tormavel",
                                                         "ServiceIsOnline=false"};

        // A game server for the clients to connect to, kept running.
        const fs::path ready = work / "game.ready";
        std::vector<std::string> gameEnvironment = serverEnvironment;
        gameEnvironment.push_back("VELTO_CACHE_DIR=" + (work / "game-cache").string());
        const pid_t game = Spawn({VELTO_SERVER_BINARY, "--content", url, "--public-key-file", publicKey.string(),
                                  "--listen", "127.0.0.1:0", "--ready-file", ready.string()},
                                 gameEnvironment, work / "game.out");
        const Clock::time_point deadline = Clock::now() + kLimit;
        while (ReadText(ready).find("port=") == std::string::npos) {
            if (Clock::now() > deadline) throw std::runtime_error("the game server did not get ready");
            std::this_thread::sleep_for(20ms);
        }
        std::string port = ReadText(ready).substr(ReadText(ready).find("port=") + 5);
        port.erase(port.find_last_not_of('\n') + 1);

        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(content)) files.push_back(url + "/" + entry.path().filename().string());
        std::vector<double> curl, empty, clientCold, clientWarm, serverCold, serverWarm;
        for (int run = 0; run < runs; ++run) {
            std::vector<std::string> fetch{"curl", "-s", "-f"};
            for (const std::string& file : files) {
                fetch.push_back(file);
                fetch.push_back("-o");
                fetch.push_back("/dev/null");
            }
            curl.push_back(TimeRun(fetch, {}, work / "curl.out"));
            empty.push_back(TimeRun({argv[0], "--empty-frame-loop"}, {}, work / "empty.out"));
            const fs::path clientCache = work / ("client-cache-" + std::to_string(run));
            const std::vector<std::string> client{VELTO_CLIENT_BINARY, "--content", url, "--public-key-file",
                                                  publicKey.string(), "--server", "127.0.0.1:" + port,
                                                  "--non-interactive", "--exit-when-ready", "--seconds", "100"};
            const std::vector<std::string> clientEnvironment{"VELTO_CACHE_DIR=" + clientCache.string(),
                                                             "VELTO_DATA_DIR=" + (work / "client-data").string()};
            clientCold.push_back(TimeRun(client, clientEnvironment, work / "client-cold.out"));
            clientWarm.push_back(TimeRun(client, clientEnvironment, work / "client-warm.out"));
            const fs::path serverCache = work / ("server-cache-" + std::to_string(run));
            std::vector<std::string> serverRunEnvironment = serverEnvironment;
            serverRunEnvironment.push_back("VELTO_CACHE_DIR=" + serverCache.string());
            const std::vector<std::string> dedicated{VELTO_SERVER_BINARY, "--content", url, "--public-key-file",
                                                     publicKey.string(), "--listen", "127.0.0.1:0",
                                                     "--exit-when-ready", "--seconds", "100"};
            serverCold.push_back(TimeRun(dedicated, serverRunEnvironment, work / "server-cold.out"));
            serverWarm.push_back(TimeRun(dedicated, serverRunEnvironment, work / "server-warm.out"));
        }
        ::kill(game, SIGTERM);
        WaitFor(game);
        server.Stop();

        const double baseline = Median(curl) + Median(empty);
        std::printf("startup bench, %d runs, medians; baseline = curl of %zu files (%.3f s) + empty frame loop (%.3f s)\n",
                    runs, files.size(), Median(curl), Median(empty));
        const std::pair<const char*, double> results[] = {{"client cold (50 MB)", Median(clientCold)},
                                                          {"client warm", Median(clientWarm)},
                                                          {"server cold (50 MB)", Median(serverCold)},
                                                          {"server warm", Median(serverWarm)}};
        for (const auto& [name, seconds] : results) {
            std::printf("  %-20s %8.3f s   %6.2f x baseline\n", name, seconds, seconds / baseline);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velto_startup_bench: %s (files in %s)\n", e.what(), work.c_str());
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
