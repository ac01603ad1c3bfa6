// Download of a label of 8 incompressible bundles (25 MB each; 256 KB under VELTO_BENCH_SMOKE=1)
// from the loopback content server through the asset system, driven by the real frame loop at
// 60 fps, against `curl --parallel` writing the same files to disk in the same run.
//
//     build/release/bin/engine_assets_bench --benchmark_filter=FrameLoop --benchmark_counters_tabular=true
// "vs_curl" is our throughput divided by curl's; "longest_frame" is the longest frame (start to
// start) while the download ran, in frame periods of 1/60 s.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "bench/engine/assets/BundleContent.h"
#include "engine/assets/Assets.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 8;
constexpr int kFrameRate = 60;

int Iterations() { return Bench::SmokeRun() ? 1 : 5; }

Bench::BundleContent& Content() {
    static Bench::BundleContent content("par", kBundles, Bench::SmokeRun() ? 256 * 1024 : 25 * 1024 * 1024, 11);
    return content;
}

double curlParallelSeconds = 0.0;

void BM_DownloadParallel_Curl(benchmark::State& state) {
    curlParallelSeconds = Content().TimeCurl(state, "--no-progress-meter --parallel");
}

struct FrameRecord {
    Clock::time_point last{};
    Clock::duration longest{};
};

// One download of the label with the frame loop running at 60 fps; returns its seconds.
double DownloadThroughFrameLoop(const Bench::BundleContent& content, FrameRecord& frames, std::string& error) {
    Engine::AssetOperation init = content.StartAssets();
    const auto start = Clock::now();
    auto download = Engine::Assets::DownloadDependenciesAsync(content.Label());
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
    Bench::BundleContent& content = Content();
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
