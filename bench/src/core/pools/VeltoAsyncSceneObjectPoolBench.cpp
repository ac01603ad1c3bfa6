// Object pools: a take-and-return cycle with 0, 10, 100 and 1000 instances handed out, bare and
// with the taker switching the instance on, against instantiating and destroying a copy of the
// same template; and the pool life manager's per-frame walk over 10, 100 and 1000 awake pools.
//   build/release/bin/velto_core_pool_bench --benchmark_counters_tabular=true
//   VELTO_BENCH_SMOKE=1 build/release/bin/velto_core_pool_bench --benchmark_min_time=0.01   (CI)
//
// "x_faster" is the time of an instantiate-and-destroy divided by the time of a take-and-return
// with as many instances handed out. The baseline destroys at once and its memory is reclaimed
// by the untimed frame step, so it costs less than a game's destroy at the end of the frame.
// "allocs/op" counts heap allocations per cycle; "ns/pool" is the life manager's tick divided by
// the number of pools it walks. The template content is written to a temporary folder at start
// and removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/assets/Assets.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "src/core/pools/VeltoAsyncSceneObjectPool.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "tools/content/ContentBuilder.h"

namespace {

namespace fs = std::filesystem;
using GameCode::Core::VeltoAsyncSceneObjectPool;
using GameCode::Core::VeltoAsyncSceneObjectPoolLifeManager;
using Pool = std::shared_ptr<VeltoAsyncSceneObjectPool>;

constexpr const char* kAddress = "fx/spark";
constexpr int kBatch = 1024;  // cycles between two frames, which reclaim destroyed objects
constexpr float kFrame = 1.0f / 60.0f;

/// A three-object template in a signed content folder, and the asset system pointed at it.
struct Content {
    fs::path dir;

    Content() {
        char pattern[] = "/tmp/velto-pool-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        const std::string spark =
            R"({"name":"Spark","children":[{"name":"Glow","position":[0,1,0]},{"name":"Trail"}]})";
        Tools::ContentBuilder builder;
        builder.Add("fx.bundle", {.key = kAddress, .type = Engine::AssetType::Template, .data = {spark.begin(), spark.end()}});
        const Tools::SigningKey key = Tools::SigningKey::Generate();
        Tools::ContentBuilder::Output output;
        std::string error;
        if (!builder.TryWrite(dir / "content", "catalog_1", key, output, error)) throw std::runtime_error(error);
        Engine::Assets::Configure({.contentRoot = (dir / "content").string(),
                                   .catalogName = "catalog_1.json",
                                   .publicKeyHex = key.PublicKeyHex(),
                                   .cacheFolder = dir / "cache"});
    }
    ~Content() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Content& TheContent() {
    static Content content;
    return content;
}

VeltoAsyncSceneObjectPoolLifeManager& LifeManager() {
    TheContent();
    static VeltoAsyncSceneObjectPoolLifeManager* manager =
        VeltoAsyncSceneObjectPoolLifeManager::Warmup().GetResultBlocking();
    return *manager;
}

/// Instantiate-and-destroy time per cycle by outstanding count, for the pool's ratio.
std::map<int, double> instantiateSeconds;

void StepFrameUntimed(benchmark::State& state) {
    state.PauseTiming();
    Engine::FrameLoop::Step(kFrame);
    state.ResumeTiming();
}

void BM_InstantiateDestroy(benchmark::State& state) {
    LifeManager();
    const int outstanding = static_cast<int>(state.range(0));
    auto load = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>(kAddress);
    if (!load.WaitForCompletion() || !load.Succeeded()) return state.SkipWithError(load.Error().c_str());
    const Engine::ObjectTemplate& original = *load.Result();
    Engine::SceneObject& holder = Engine::SceneObject::Create("Holder");
    for (int i = 0; i < outstanding; ++i) original.Instantiate(&holder.GetTransform());
    double seconds = 0.0;
    const auto before = Bench::Allocations();
    while (state.KeepRunningBatch(kBatch)) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) Engine::DestroyImmediate(original.Instantiate(&holder.GetTransform()));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        StepFrameUntimed(state);
    }
    state.counters["allocs/op"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
    instantiateSeconds[outstanding] = seconds / static_cast<double>(state.iterations());
    Engine::DestroyImmediate(holder);
    Engine::Assets::Release(load);
    Engine::FrameLoop::Step(kFrame);
}

/// Take-and-return cycles; with activate, the taker switches the instance on as a game does
/// (taking never does), so that the cycle compares with an instantiated copy, which is born on.
void PoolCycles(benchmark::State& state, bool activate) {
    LifeManager();
    const int outstanding = static_cast<int>(state.range(0));
    Pool pool =
        VeltoAsyncSceneObjectPool::CreatePoolAndWait(kAddress, false, outstanding + 1, outstanding + 1).GetResultBlocking();
    pool->SetDontAutoSleep(true);
    Engine::SceneObject& holder = Engine::SceneObject::Create("Holder");
    Engine::Transform* parent = &holder.GetTransform();
    Engine::Ref<Engine::SceneObject> taken;
    for (int i = 0; i < outstanding; ++i) pool->TryGetObject(parent, taken);
    // One cycle before counting: the lists reach their working size.
    pool->TryGetObject(parent, taken);
    if (activate) taken->SetActive(true);
    pool->ReturnObject(taken);
    double seconds = 0.0;
    const auto before = Bench::Allocations();
    while (state.KeepRunningBatch(kBatch)) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            pool->TryGetObject(parent, taken);
            if (activate) taken->SetActive(true);
            pool->ReturnObject(taken);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        StepFrameUntimed(state);
    }
    state.counters["allocs/op"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
    const double perCycle = seconds / static_cast<double>(state.iterations());
    if (auto it = instantiateSeconds.find(outstanding); it != instantiateSeconds.end() && perCycle > 0.0) {
        state.counters["x_faster"] = it->second / perCycle;
    }
    pool->DestroyAndRelease(false);
    Engine::DestroyImmediate(holder);
    Engine::FrameLoop::Step(kFrame);
}

void BM_PoolTakeReturn(benchmark::State& state) { PoolCycles(state, false); }
void BM_PoolTakeActivateReturn(benchmark::State& state) { PoolCycles(state, true); }

void BM_LifeManagerTick(benchmark::State& state) {
    VeltoAsyncSceneObjectPoolLifeManager& manager = LifeManager();
    const int count = static_cast<int>(state.range(0));
    std::vector<Pool> pools;
    for (int i = 0; i < count; ++i) {
        pools.push_back(VeltoAsyncSceneObjectPool::CreatePoolAndWait(kAddress, false, 1, 1).GetResultBlocking());
    }
    // Awake, nothing handed out, used just now: every pool is looked at and none falls asleep.
    const auto before = Bench::Allocations();
    for (auto _ : state) manager.SingletonTick(kFrame);
    state.counters["allocs/op"] = static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
    state.counters["ns/pool"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (const Pool& pool : pools) {
        if (pool->IsSleeping()) state.SkipWithError("a pool fell asleep during the walk");
        pool->DestroyAndRelease(false);
    }
    Engine::FrameLoop::Step(kFrame);
}

bool SmokeMode() {
    const char* smoke = std::getenv("VELTO_BENCH_SMOKE");
    return smoke != nullptr && std::string(smoke) == "1";
}

}  // namespace

int main(int argc, char** argv) {
    Engine::Log::SetConsoleEnabled(false);
    const bool smoke = SmokeMode();
    const std::vector<int> outstanding = smoke ? std::vector<int>{0, 10} : std::vector<int>{0, 10, 100, 1000};
    const std::vector<int> pools = smoke ? std::vector<int>{10} : std::vector<int>{10, 100, 1000};
    for (int n : outstanding) {
        // The baseline first: the pool's run reads its time for the ratio.
        benchmark::RegisterBenchmark("BM_InstantiateDestroy", BM_InstantiateDestroy)->Arg(n);
        benchmark::RegisterBenchmark("BM_PoolTakeReturn", BM_PoolTakeReturn)->Arg(n);
        benchmark::RegisterBenchmark("BM_PoolTakeActivateReturn", BM_PoolTakeActivateReturn)->Arg(n);
    }
    for (int n : pools) benchmark::RegisterBenchmark("BM_LifeManagerTick", BM_LifeManagerTick)->Arg(n);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
