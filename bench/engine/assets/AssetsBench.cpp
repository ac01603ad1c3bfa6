// Download of a 200 MB label from the loopback content server against curl fetching the same
// files, and instantiation of 10k objects from a template against creating bare objects.
//
//     build/web/bin/engine_assets_bench --benchmark_counters_tabular=true
// The content (20 bundles of 10 MB) is generated into a temporary folder at start and removed at
// exit; "vs_curl" is our throughput divided by curl's, "vs_bare" the time of a bare object divided
// by the time of a template copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "bench/engine/assets/BundleContent.h"
#include "engine/assets/Assets.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBundles = 20;
constexpr int kCopies = 10000;

// VELTO_BENCH_SMOKE=1: small bundles and one run, so that CI only checks that it runs.
int DownloadRuns() { return Bench::SmokeRun() ? 1 : 3; }

// Built on the first call and shared by both download benchmarks, so they fetch identical bytes.
// Its destructor stops the server and deletes the folder at exit. A smoke run makes 20 x 128 KB =
// 2.5 MB.
Bench::BundleContent& SharedContent() {
    static Bench::BundleContent content("bulk", kBundles, Bench::SmokeRun() ? 128 * 1024 : 10 * 1024 * 1024, 7);
    return content;
}

// Carries curl's mean time over to the asset benchmark. It stays 0 when a filter leaves the curl
// benchmark out, and vs_curl is then omitted.
double curlSecondsPerRun = 0.0;

void BM_DownloadLabel_Curl(benchmark::State& state) { curlSecondsPerRun = SharedContent().TimeCurl(state, ""); }

void BM_DownloadLabel_Assets(benchmark::State& state) {
    Bench::BundleContent& content = SharedContent();
    Engine::Log::SetConsoleEnabled(false);
    double seconds = 0.0;
    for (auto _ : state) {
        // Emptying the cache and initialising the asset system are set-up work, kept out of the
        // library's timer and of the stopwatch below.
        state.PauseTiming();
        Engine::AssetOperation init = content.StartAssets();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto download = Engine::Assets::DownloadDependenciesAsync(content.Label());
        // SkipWithError does not leave the function, so the two releases below still run after a
        // failure or a timeout.
        if (!download.WaitForCompletion(std::chrono::seconds(120)) || !download.Succeeded()) {
            state.SkipWithError(download.Error().c_str());
        }
        // A separate stopwatch is kept because the ratio needs the seconds here, and it stops
        // before the operations are released.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Engine::Assets::Release(download);
        Engine::Assets::Release(init);
    }
    const double ours = seconds / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(content.totalBytes * state.iterations()));
    // Both sides move the same bytes, so the throughput ratio is the inverse of the time ratio:
    // curl at 0.5 s and ours at 0.4 s give 1.25.
    if (curlSecondsPerRun > 0.0) state.counters["vs_curl"] = curlSecondsPerRun / ours;
    fs::remove_all(content.dir / "cache");
}

class BenchMover : public Engine::Component {
public:
    float speed = 0.0f;
    std::string tag;
};

std::shared_ptr<Engine::ObjectTemplate> MakeTemplate() {
    // The static initialiser registers the type once per process, however often the benchmark
    // function is called, and does so before the template that names the type is parsed.
    static const bool registered = [] {
        Engine::ComponentRegistry::Register<BenchMover>("BenchMover")
            .Field("speed", &BenchMover::speed)
            .Field("tag", &BenchMover::tag);
        return true;
    }();
    (void)registered;
    auto original = std::make_shared<Engine::ObjectTemplate>();
    std::string error;
    // The type and field names in this text must match the names registered above.
    Engine::ObjectTemplate::TryParse(
        R"({"name":"Bullet","components":[{"type":"BenchMover","fields":{"speed":3.5,"tag":"b"}}]})", *original, error);
    return original;
}

// Written by the bare benchmark and read by the template one, in the same way as
// curlSecondsPerRun.
double bareSecondsPerObject = 0.0;

void BM_Instantiate10k_BareObjects(benchmark::State& state) {
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCopies; ++i) {
            Engine::SceneObject& object = Engine::SceneObject::Create("Bullet");
            object.AddComponent<BenchMover>().speed = 3.5f;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // The cleanup after each pass stays out of both clocks, so only creation is measured.
        Engine::FrameLoop::ResetWorld();
        state.ResumeTiming();
    }
    // Divides by passes and then by objects: 0.02 s per pass over 10000 objects is 2 us each.
    bareSecondsPerObject = seconds / static_cast<double>(state.iterations()) / kCopies;
    state.counters["us_per_object"] = bareSecondsPerObject * 1e6;
}

void BM_Instantiate10k_FromTemplate(benchmark::State& state) {
    const std::shared_ptr<Engine::ObjectTemplate> original = MakeTemplate();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto copies = Engine::Assets::InstantiateAsync(original, kCopies);
        // No frame runs inside this loop, so the copies must be complete when the call returns;
        // otherwise the benchmark is marked as failed.
        if (!copies.IsDone() || copies.Result().size() != kCopies) state.SkipWithError("copies missing");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        Engine::Assets::Release(copies);
        Engine::FrameLoop::ResetWorld();
        state.ResumeTiming();
    }
    const double perObject = seconds / static_cast<double>(state.iterations()) / kCopies;
    state.counters["us_per_object"] = perObject * 1e6;
    // Above 1 the template copy is the faster one: bare 2 us against copy 4 us gives 0.5.
    if (bareSecondsPerObject > 0.0) state.counters["vs_bare"] = bareSecondsPerObject / perObject;
}

// Curl is registered ahead of the asset download, and the bare objects ahead of the template,
// because the second of each pair divides by the result of the first. Real time is used since curl
// works in another process, whose CPU time would not show here.
BENCHMARK(BM_DownloadLabel_Curl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(DownloadRuns());
BENCHMARK(BM_DownloadLabel_Assets)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(DownloadRuns());
BENCHMARK(BM_Instantiate10k_BareObjects)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Instantiate10k_FromTemplate)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// Supplies main for the whole program; DownloadBench.cpp adds its benchmarks to the same
// executable and therefore defines none.
BENCHMARK_MAIN();
