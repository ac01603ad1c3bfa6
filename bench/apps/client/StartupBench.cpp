// Time from process start to a finished start-up (client: loading screen gone; server: marked
// ready), warm (full cache) against a process that runs one empty frame, and cold (empty cache)
// with a 50 MB and a 500 MB label against curl writing the same files to disk plus the warm start.
//
//     velto_startup_bench [runs]        (default 5; prints medians and ratios)
//
// VELTO_BENCH_SMOKE=1 runs the 50 MB label only. It builds its own signed content (the sample
// modules plus the art labelled for both roles), serves it on 127.0.0.1 with the configuration
// service, and starts the executables.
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

constexpr std::size_t kMegabyte = 1024 * 1024;
// Bounds only the wait for the game server's ready file; the timed client and server runs are
// given their own --seconds 100 instead.
constexpr auto kLimit = 120s;

/// The demo content (its own manifest, so the two never drift apart), with artBytes of
/// incompressible art for both roles.
void BuildContent(const fs::path& out, const Tools::SigningKey& key, std::size_t artBytes) {
    const fs::path content = VELTO_CONTENT_SOURCE_DIR;
    Tools::ContentBuilder builder;
    std::string error;
    if (!Tools::ContentBuilder::TryLoadManifest(content / "demo.json", {VELTO_MODULE_DIR, VELTO_DEMO_GENERATED_DIR},
                                                builder, error)) {
        throw std::runtime_error(error);
    }
    const std::vector<std::string> both{"client", "server"};
    std::vector<std::uint8_t> art(artBytes);
    // The fixed seed yields the same bytes every time, so runs of the bench stay comparable.
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i < art.size(); i += 8) {
        const std::uint64_t value = random();
        // The min guards the tail: for 20 bytes the last step, i = 16, copies only 4. The sizes
        // main passes are multiples of 8.
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&value), std::min<std::size_t>(8, art.size() - i), &art[i]);
    }
    builder.Add("art.bundle", {.key = "art/pack", .name = {}, .type = Engine::AssetType::Bytes, .labels = both,
                               .dependencies = {}, .data = std::move(art)});
    Tools::ContentBuilder::Output output;
    if (!builder.TryWrite(out, "catalog_dev_103501671", key, output, error)) throw std::runtime_error(error);
}

/// Starts a program with extra environment entries, its output going to a file.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extra, const fs::path& output) {
    // Copied before args is moved away, because the error message below still needs the name.
    const std::string program = args.front();
    const pid_t pid = Engine::Testing::SpawnWithOutput(std::move(args), extra, output);
    if (pid < 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Blocks until the child ends and folds both kinds of ending into one number, as a shell does: a
// normal exit gives its code, while a child killed by SIGKILL (9) gives 128 + 9 = 137.
int WaitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/// Seconds from the start of the program to its exit (which must be 0).
double TimeRun(std::vector<std::string> args, const std::vector<std::string>& extra, const fs::path& output) {
    // The clock starts before the spawn, so process creation and loading count towards the result.
    const Clock::time_point start = Clock::now();
    const int code = WaitFor(Spawn(std::move(args), extra, output));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Throwing keeps the time of a failed run out of the medians; the message names the file with
    // the child's output.
    if (code != 0) throw std::runtime_error("exit " + std::to_string(code) + "; see " + output.string());
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: of 4 sorted values it picks
    // index 2, the third. The list must not be empty, which main ensures by running at least once.
    return values[values.size() / 2];
}

// A file that does not exist yet reads as empty text, and the polling in StartGameServer relies on
// that.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Median seconds for one content size. Measure fills the fields by position, so their order here
// must match its return statement.
struct Figures {
    double curlToDisk = 0, emptyLoop = 0, clientCold = 0, clientWarm = 0, serverCold = 0, serverWarm = 0;
};

/// Starts a game server on the content and returns its port; the caller ends it.
std::string StartGameServer(const fs::path& work, const std::string& url, const fs::path& publicKey,
                            const std::vector<std::string>& environment, pid_t& game) {
    const fs::path ready = work / "game.ready";
    std::vector<std::string> gameEnvironment = environment;
    gameEnvironment.push_back("VELTO_CACHE_DIR=" + (work / "game-cache").string());
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // ready file.
    game = Spawn({VELTO_SERVER_BINARY, "--content", url, "--public-key-file", publicKey.string(), "--listen",
                  "127.0.0.1:0", "--ready-file", ready.string()},
                 gameEnvironment, work / "game.out");
    const Clock::time_point deadline = Clock::now() + kLimit;
    // Waits for the port text rather than for the file itself, since the file may exist before
    // anything has been written to it.
    while (ReadText(ready).find("port=") == std::string::npos) {
        if (Clock::now() > deadline) throw std::runtime_error("the game server did not get ready");
        std::this_thread::sleep_for(20ms);
    }
    // Takes what follows "port=" and drops trailing newlines: "port=4711" and a newline become
    // "4711".
    std::string port = ReadText(ready).substr(ReadText(ready).find("port=") + 5);
    port.erase(port.find_last_not_of('\n') + 1);
    return port;
}

/// Medians over runs for one content with artBytes of art.
Figures Measure(const fs::path& work, const char* self, std::size_t artBytes, int runs) {
    // Both content sizes use the same work folder, so caches and outputs of the previous size must
    // go first.
    fs::remove_all(work);
    fs::create_directories(work);
    const Tools::SigningKey key = Tools::SigningKey::Generate();
    const fs::path content = work / "content";
    BuildContent(content, key, artBytes);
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
    const std::vector<std::string> serverEnvironment{"ForceCodeVersion=103501671", "ServiceEndpoint=http://127.0.0.1/bench",
                                                     "ServiceAppId=tormavel", "ServiceIsOnline=false"};
    pid_t game = -1;
    // This server runs through all the timed passes, because the clients below connect to its
    // port. It has a cache of its own, so it cannot warm the one used by the timed server runs.
    const std::string port = StartGameServer(work, url, publicKey, serverEnvironment, game);

    std::vector<std::string> files;
    // Lists everything the builder wrote, not only the art, so curl fetches the whole content
    // folder.
    for (const auto& entry : fs::directory_iterator(content)) files.push_back(entry.path().filename().string());
    std::vector<double> curl, empty, clientCold, clientWarm, serverCold, serverWarm;
    for (int run = 0; run < runs; ++run) {
        const fs::path fetched = work / "curl";
        fs::create_directories(fetched);
        // With -f an HTTP error gives a non-zero exit code, which TimeRun turns into an exception
        // instead of a misleadingly short time.
        std::vector<std::string> fetch{"curl", "-s", "-f", "--parallel"};
        for (const std::string& file : files) {
            // Each file adds its address and its own -o target, so a single curl process fetches
            // them all.
            fetch.insert(fetch.end(), {url + "/" + file, "-o", (fetched / file).string()});
        }
        curl.push_back(TimeRun(fetch, {}, work / "curl.out"));
        fs::remove_all(fetched);
        // Starts this same executable again; main sees the flag and runs just one frame. That is
        // the baseline for the warm figures.
        empty.push_back(TimeRun({self, "--empty-frame-loop"}, {}, work / "empty.out"));

        const fs::path clientCache = work / "client-cache";
        const std::vector<std::string> client{VELTO_CLIENT_BINARY, "--content", url, "--public-key-file",
                                              publicKey.string(), "--server", "127.0.0.1:" + port,
                                              "--non-interactive", "--exit-when-ready", "--seconds", "100"};
        const std::vector<std::string> clientEnvironment{"VELTO_CACHE_DIR=" + clientCache.string(),
                                                         "VELTO_DATA_DIR=" + (work / "client-data").string()};
        // The cache folder does not exist at this point, so the first run has to download. The
        // second finds what the first left behind, so the order of these two lines is what makes
        // them cold and warm.
        clientCold.push_back(TimeRun(client, clientEnvironment, work / "client-cold.out"));
        clientWarm.push_back(TimeRun(client, clientEnvironment, work / "client-warm.out"));
        // Removed outside the timed part, so that the next pass starts cold again. The client's
        // data folder stays.
        fs::remove_all(clientCache);

        const fs::path serverCache = work / "server-cache";
        std::vector<std::string> serverRunEnvironment = serverEnvironment;
        serverRunEnvironment.push_back("VELTO_CACHE_DIR=" + serverCache.string());
        // Listens on port 0 as well, so it cannot collide with the game server that is still
        // running.
        const std::vector<std::string> dedicated{VELTO_SERVER_BINARY, "--content", url, "--public-key-file",
                                                 publicKey.string(), "--listen", "127.0.0.1:0",
                                                 "--exit-when-ready", "--seconds", "100"};
        serverCold.push_back(TimeRun(dedicated, serverRunEnvironment, work / "server-cold.out"));
        serverWarm.push_back(TimeRun(dedicated, serverRunEnvironment, work / "server-warm.out"));
        fs::remove_all(serverCache);
    }
    ::kill(game, SIGTERM);
    // Reaps the child; its code is ignored because the signal ended it on purpose. The content
    // server stops only afterwards, so it outlives the game server.
    WaitFor(game);
    server.Stop();
    return {Median(curl), Median(empty), Median(clientCold), Median(clientWarm), Median(serverCold), Median(serverWarm)};
}

void Report(std::size_t megabytes, const Figures& f) {
    std::printf("%zu MB label: curl --parallel to disk %.3f s, empty frame loop %.3f s\n", megabytes, f.curlToDisk,
                f.emptyLoop);
    // Warm figures are shown as multiples of the bare process with one frame: 0.30 s against 0.10
    // s prints 3.00.
    std::printf("  client warm %8.3f s   %6.2f x empty frame loop\n", f.clientWarm, f.clientWarm / f.emptyLoop);
    std::printf("  server warm %8.3f s   %6.2f x empty frame loop\n", f.serverWarm, f.serverWarm / f.emptyLoop);
    // Cold figures are set against the plain download plus a warm start: with curl at 0.2 s, warm
    // at 0.3 s and cold at 0.6 s the ratio is 0.6 / 0.5 = 1.20.
    std::printf("  client cold %8.3f s   %6.2f x (curl + client warm)\n", f.clientCold,
                f.clientCold / (f.curlToDisk + f.clientWarm));
    std::printf("  server cold %8.3f s   %6.2f x (curl + server warm)\n", f.serverCold,
                f.serverCold / (f.curlToDisk + f.serverWarm));
}

}  // namespace

int main(int argc, char** argv) {
    // Must be tested before the run count is read: atoi would turn the flag into 0, raised to 1
    // run, and every child would start a whole bench of its own.
    if (argc > 1 && std::string(argv[1]) == "--empty-frame-loop") {
        // One whole frame, then the quit it asks for.
        auto quit = Engine::FrameLoop::AddHook(Engine::FramePhase::FrameStart, [] { Engine::Application::Quit(0); });
        // The result becomes the exit code, which TimeRun requires to be 0.
        return Engine::FrameLoop::Run();
    }
    // Text that is not a number, zero and negative values all end up as 1 run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Only the presence of the variable counts, so even VELTO_BENCH_SMOKE=0 selects the short run.
    const bool smoke = std::getenv("VELTO_BENCH_SMOKE") != nullptr;
    // The process id keeps benches running at the same time out of each other's folders.
    const fs::path work = fs::temp_directory_path() / ("velto-startup-bench-" + std::to_string(::getpid()));
    std::printf("startup bench, %d runs, medians\n", runs);
    try {
        for (const std::size_t megabytes : smoke ? std::vector<std::size_t>{50} : std::vector<std::size_t>{50, 500}) {
            Report(megabytes, Measure(work, argv[0], megabytes * kMegabyte, runs));
        }
    } catch (const std::exception& e) {
        // After a failure the work folder is left in place, so the .out files named in the message
        // can be read; only a successful run removes it.
        std::fprintf(stderr, "velto_startup_bench: %s (files in %s)\n", e.what(), work.c_str());
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
