// Download of a label of 8 incompressible bundles (25 MB each; 256 KB under VELTO_BENCH_SMOKE=1)
// from the loopback content server through the asset system, driven by the real frame loop at
// 60 fps, against `curl --parallel` writing the same files to disk in the same run.
//
//     build/release/bin/engine_assets_bench --benchmark_filter=FrameLoop --benchmark_counters_tabular=true
// "vs_curl" is our throughput divided by curl's; "longest_frame" is the longest frame (start to
// start) while the download ran, in frame periods of 1/60 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "engine/assets/Assets.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/ContentServer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 8;
constexpr int kFrameRate = 60;
constexpr const char* kLabel = "parallel";

bool Smoke() { return std::getenv("VELTO_BENCH_SMOKE") != nullptr; }
std::size_t BundleBytes() { return Smoke() ? 256 * 1024 : 25 * 1024 * 1024; }
int Iterations() { return Smoke() ? 1 : 5; }

struct ParallelContent {
    fs::path dir;
    std::unique_ptr<Tools::ContentServer> server;
    std::string publicKey;
    std::uint64_t totalBytes = 0;

    ParallelContent() {
        char pattern[] = "/tmp/velto-bench-dl-XXXXXX";
        dir = ::mkdtemp(pattern);
        Tools::ContentBuilder builder;
        std::mt19937_64 random(11);
        for (int i = 0; i < kBundles; ++i) {
            std::vector<std::uint8_t> data(BundleBytes());
            for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
                const std::uint64_t value = random();
                std::memcpy(&data[j], &value, 8);
            }
            builder.Add("par" + std::to_string(i) + ".bundle",
                        {.key = "par/" + std::to_string(i), .labels = {kLabel}, .data = std::move(data)});
        }
        const Tools::SigningKey key = Tools::SigningKey::Generate();
        Tools::ContentBuilder::Output output;
        std::string error;
        if (!builder.TryWrite(dir / "content", "catalog_1", key, output, error)) throw std::runtime_error(error);
        for (const auto& file : output.bundleFiles) totalBytes += fs::file_size(file);
        publicKey = key.PublicKeyHex();
        server = std::make_unique<Tools::ContentServer>(dir / "content");
        server->Start();
    }
    ~ParallelContent() {
        server->Stop();
        fs::remove_all(dir);
    }
};

ParallelContent& Content() {
    static ParallelContent content;
    return content;
}

double curlParallelSeconds = 0.0;

void BM_DownloadParallel_Curl(benchmark::State& state) {
    ParallelContent& content = Content();
    std::string command = "curl -s -f --no-progress-meter --parallel";
    for (int i = 0; i < kBundles; ++i) {
        command += " -o " + (content.dir / "curl" / std::to_string(i)).string() + " " + content.server->BaseUrl() +
                   "/par" + std::to_string(i) + ".bundle";
    }
    double seconds = 0.0;
    for (auto _ : state) {
        fs::create_directories(content.dir / "curl");
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        fs::remove_all(content.dir / "curl");
        state.ResumeTiming();
    }
    curlParallelSeconds = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(content.totalBytes * state.iterations()));
}

struct FrameRecord {
    Clock::time_point last{};
    Clock::duration longest{};
};

// One download of the label with the frame loop running at 60 fps; returns its seconds.
double DownloadThroughFrameLoop(ParallelContent& content, FrameRecord& frames, std::string& error) {
    fs::remove_all(content.dir / "cache");
    Engine::Assets::Reset();
    Engine::Assets::Configure({.contentRoot = content.server->BaseUrl(),
                               .catalogName = "catalog_1.json",
                               .publicKeyHex = content.publicKey,
                               .cacheFolder = content.dir / "cache"});
    auto init = Engine::Assets::InitializeAsync();
    init.WaitForCompletion();
    const auto start = Clock::now();
    auto download = Engine::Assets::DownloadDependenciesAsync(kLabel);
    Clock::time_point end{};
    frames = FrameRecord{start, {}};
    Engine::FrameHook hook = Engine::FrameLoop::AddHook(
        Engine::FramePhase::FrameStart,
        [&] {
            const auto now = Clock::now();
            frames.longest = std::max(frames.longest, now - frames.last);
            frames.last = now;
        },
        -1000);
    Engine::FrameHook stop = Engine::FrameLoop::AddHook(
        Engine::FramePhase::EndOfFrame,
        [&] {
            if (download.IsDone() && end == Clock::time_point{}) {
                end = Clock::now();
                Engine::Application::Quit();
            }
        });
    Engine::Application::CancelQuit();
    Engine::FrameLoop::Run(kFrameRate * 120);
    Engine::Application::CancelQuit();
    if (!download.IsDone() || !download.Succeeded()) error = download.IsDone() ? download.Error() : "not done";
    Engine::Assets::Release(download);
    Engine::Assets::Release(init);
    return std::chrono::duration<double>(end - start).count();
}

void BM_DownloadParallel_FrameLoop(benchmark::State& state) {
    ParallelContent& content = Content();
    Engine::Log::SetConsoleEnabled(false);
    Engine::Application::SetTargetFrameRate(kFrameRate);
    double seconds = 0.0;
    double longest = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        FrameRecord frames;
        std::string error;
        const double once = DownloadThroughFrameLoop(content, frames, error);
        if (!error.empty()) state.SkipWithError(error.c_str());
        seconds += once;
        longest = std::max(longest, std::chrono::duration<double>(frames.longest).count() * kFrameRate);
        state.SetIterationTime(once);
        state.ResumeTiming();
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(content.totalBytes * state.iterations()));
    if (curlParallelSeconds > 0.0) state.counters["vs_curl"] = curlParallelSeconds / ours;
    state.counters["longest_frame"] = longest;
    fs::remove_all(content.dir / "cache");
}

BENCHMARK(BM_DownloadParallel_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(Iterations());
BENCHMARK(BM_DownloadParallel_FrameLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(Iterations());

}  // namespace
