// The transform follower's late tick for 1k, 10k and 100k followers, flat (every object a root)
// and nested (followers and targets two levels down, 16 to a root), inline and on 8 workers,
// against a plain main-thread loop over the same transforms; and the interface follower's Sync
// for 200 and 5k elements under 1 and 50 parents (inline and on 8 workers) against a naive
// per-element loop that inverts each element's parent matrix. Heap allocations per tick are
// counted (goal: 0).
//   build/release/bin/velto_transform_sync_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/velto_transform_sync_bench --benchmark_min_time=0.01   (CI smoke)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/jobs/FrameArena.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "src/packages/transform_sync/TransformSyncManager.h"
#include "src/packages/transform_sync/UITransformContainer.h"
#include "src/packages/transform_sync/VeltoTransformSyncAccess.h"

namespace {

using Engine::Transform;
using VorirUvazu::TransformSync::TransformSyncManager;
using VorirUvazu::TransformSync::UITransformJobUtility;

// The variable is read once, on the first call, and the answer is kept. Unset or exactly "0" means
// a full run; anything else, even an empty value, selects the short one. Apply calls the argument
// functions while benchmarks are registered, so later changes have no effect.
bool Smoke() {
    static const bool smoke = [] {
        const char* value = std::getenv("VELTO_BENCH_SMOKE");
        return value != nullptr && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

constexpr int kPerRoot = 16;
const glm::vec3 kOffset(0.0f, 1.5f, 0.0f);

/// A fresh world with count followers and targets; nested puts each two levels under a root
/// shared by kPerRoot of them.
struct FollowScene {
    std::vector<Transform*> followers;
    std::vector<Transform*> targets;

    // Follower i goes with target i. In a flat scene both parents stay null. In a nested one i =
    // 0, 16, 32 and so on start a new pair of chains, so 1000 followers give 63 follower chains
    // and 63 target chains, the last ones holding 8 objects each.
    FollowScene(int count, bool nested) {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::ResetWorld();
        Transform* followerParent = nullptr;
        Transform* targetParent = nullptr;
        for (int i = 0; i < count; ++i) {
            if (nested && i % kPerRoot == 0) {
                // The inner call makes the root and the outer one its child; followers and targets
                // get separate chains.
                followerParent = Level(Level(nullptr, i), i);
                targetParent = Level(Level(nullptr, i), i);
            }
            Transform& target = Engine::SceneObject::Create("t", targetParent).GetTransform();
            // The three divisors share no factor, so a position repeats only after 97 * 13 * 7 =
            // 8827 targets.
            target.SetPosition({static_cast<float>(i % 97), static_cast<float>(i % 13), static_cast<float>(i % 7)});
            target.SetRotation(glm::angleAxis(0.01f * static_cast<float>(i), glm::vec3(0, 1, 0)));
            targets.push_back(&target);
            followers.push_back(&Engine::SceneObject::Create("f", followerParent).GetTransform());
        }
    }

    // Each level moves, turns and scales, so nested objects have a real parent matrix to undo; two
    // stacked levels scale by 1.5 * 1.5 = 2.25.
    static Transform* Level(Transform* parent, int i) {
        Transform& t = Engine::SceneObject::Create("level", parent).GetTransform();
        t.SetLocalPosition({1.0f, 2.0f, static_cast<float>(i % 5)});
        t.SetLocalRotation(glm::angleAxis(0.3f, glm::vec3(0, 0, 1)));
        t.SetLocalScale({1.5f, 1.5f, 1.5f});
        return &t;
    }
};

// Each pair reaches the benchmark as range(0) = count and range(1) = nested. A full run gets 3 * 2
// = 6 pairs, a smoke run 2.
void FollowerArgs(benchmark::internal::Benchmark* b) {
    const std::vector<int> counts = Smoke() ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000};
    for (int count : counts) {
        for (int nested : {0, 1}) b->Args({count, nested});
    }
}

void BM_FollowerLateTick(benchmark::State& state, int workers) {
    Engine::JobScheduler::SetWorkerCount(workers);
    FollowScene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    VorirUvazu::TransformSync::VeltoTransformSyncAccess::WarmupSingletonsOfThisModule().GetResultBlocking(10);
    TransformSyncManager* sync = nullptr;
    if (!TransformSyncManager::TryGetSingleton(sync)) {
        state.SkipWithError("no transform follower");
        return;
    }
    // Even followers pass true and odd ones false; the plain loop splits its rotations by the same
    // parity, so the two must change together.
    for (std::size_t i = 0; i < scene.followers.size(); ++i) sync->Follow(*scene.followers[i], *scene.targets[i], i % 2 == 0, kOffset);
    // An untimed first tick lets one-time setup allocate before the baseline count is read.
    sync->LateUpdate();
    Engine::FrameArena::Reset();

    const auto before = Bench::Allocations();
    for (auto _ : state) {
        sync->LateUpdate();  // the singleton's late tick: validity walk, read job, write job
        // Resetting after each tick, as at the end of a frame, keeps arena memory from piling up
        // over the iterations; its cost is inside the measured time.
        Engine::FrameArena::Reset();
    }
    // The counter is shared by the whole process, so allocations through operator new on worker
    // threads count too. 50 allocations over 1000 ticks show as 0.05.
    state.counters["allocs/tick"] =
        benchmark::Counter(static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations()));
    state.counters["followers"] = static_cast<double>(scene.followers.size());
    Engine::FrameLoop::ResetWorld();
}

void BM_FollowerPlainLoop(benchmark::State& state) {
    FollowScene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
    const auto before = Bench::Allocations();
    for (auto _ : state) {
        for (std::size_t i = 0; i < scene.followers.size(); ++i) {
            const Transform& target = *scene.targets[i];
            const glm::quat rotation = i % 2 == 0 ? glm::quat(1, 0, 0, 0) : target.Rotation();
            scene.followers[i]->SetPositionAndRotation(target.Position() + kOffset, rotation);
        }
        // Makes the compiler treat the written transforms as observed, so it cannot drop the
        // loop's stores.
        benchmark::ClobberMemory();
    }
    state.counters["allocs/tick"] =
        benchmark::Counter(static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations()));
    Engine::FrameLoop::ResetWorld();
}

/// A 1920 x 1080 camera looking at targets spread in front of it, and elements under a canvas
/// split across parents.
struct PinScene {
    Engine::Camera* camera = nullptr;
    Engine::Canvas* canvas = nullptr;
    std::vector<Transform*> elements;
    std::vector<Transform*> targets;

    PinScene(int count, int parentCount) {
        Engine::Log::SetConsoleEnabled(false);
        Engine::FrameLoop::ResetWorld();
        camera = &Engine::SceneObject::Create("camera").AddComponent<Engine::Camera>();
        canvas = &Engine::SceneObject::Create("canvas").AddComponent<Engine::Canvas>();
        std::vector<Transform*> parents;
        for (int p = 0; p < parentCount; ++p) {
            Transform& parent = Engine::SceneObject::Create("parent", &canvas->GetTransform()).GetTransform();
            parent.SetLocalPosition({static_cast<float>(p * 10), 5.0f, 0.0f});
            parent.SetLocalScale({1.25f, 1.25f, 1.0f});
            parents.push_back(&parent);
        }
        for (int i = 0; i < count; ++i) {
            Transform& target = Engine::SceneObject::Create("t").GetTransform();
            // x runs from -20 to 20, y from -11 to 11 and z from 30 to 46, so depth varies as
            // well.
            target.SetPosition({static_cast<float>(i % 41) - 20.0f, static_cast<float>(i % 23) - 11.0f, 30.0f + static_cast<float>(i % 17)});
            targets.push_back(&target);
            // Elements are dealt out in turn: with 50 parents, elements 0, 50 and 100 share parent
            // 0, and list neighbours have different parents. parentCount must be above zero for
            // the remainder to be defined.
            const auto parent = static_cast<std::size_t>(i % parentCount);
            elements.push_back(&Engine::SceneObject::Create("e", parents[parent]).GetTransform());
        }
    }
};

void SyncArgs(benchmark::internal::Benchmark* b) {
    const std::vector<int> counts = Smoke() ? std::vector<int>{200} : std::vector<int>{200, 5000};
    for (int count : counts) {
        for (int parents : {1, 50}) b->Args({count, parents});
    }
}

void BM_Sync(benchmark::State& state, int workers) {
    Engine::JobScheduler::SetWorkerCount(workers);
    PinScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    UITransformJobUtility::UITransformContainer container(32);
    for (std::size_t i = 0; i < scene.elements.size(); ++i) {
        // Alternating a number with NaN in the last argument puts both kinds of element in the
        // same run.
        container.Add(scene.elements[i], scene.targets[i], kOffset, true, i % 2 == 0 ? 10.0f : UITransformJobUtility::kNaN);
    }
    container.Sync(scene.camera, scene.canvas);
    Engine::FrameArena::Reset();
    const auto before = Bench::Allocations();
    for (auto _ : state) {
        container.Sync(scene.camera, scene.canvas);
        Engine::FrameArena::Reset();
    }
    state.counters["allocs/tick"] =
        benchmark::Counter(static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations()));
    // The container was given the scene's transforms, so it is disposed before the world holding
    // them is reset.
    container.Dispose();
    Engine::FrameLoop::ResetWorld();
}

void BM_SyncNaiveLoop(benchmark::State& state) {
    PinScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Built once outside the loop, as the camera and canvas do not change, so the timing covers
    // only per-element work.
    const UITransformJobUtility::CameraDesc description(*scene.camera, scene.canvas->pixelWidth, scene.canvas->pixelHeight);
    for (auto _ : state) {
        for (std::size_t i = 0; i < scene.elements.size(); ++i) {
            Transform& element = *scene.elements[i];
            const glm::vec2 screen =
                UITransformJobUtility::WorldToScreenPoint2D(description, scene.targets[i]->Position() + kOffset, true);
            const glm::mat4 toParent = element.Parent()->WorldToLocalMatrix();  // one inverse per element
            // The screen point is taken as a world point at z = 0, and w = 1 lets the parent's
            // translation apply. Were the canvas transform identity, parent 0 (at y = 5, scale
            // 1.25) would turn (960, 540) into (768, 428).
            element.SetLocalPosition(glm::vec3(toParent * glm::vec4(screen, 0.0f, 1.0f)));
        }
        benchmark::ClobberMemory();
    }
    Engine::FrameLoop::ResetWorld();
}

}  // namespace

// The captured number is the worker count. Real time is used because the main thread's CPU time
// would leave out work done on the workers.
BENCHMARK_CAPTURE(BM_FollowerLateTick, inline, 0)->Apply(FollowerArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FollowerLateTick, workers8, 8)->Apply(FollowerArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FollowerPlainLoop)->Apply(FollowerArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sync, inline, 0)->Apply(SyncArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sync, workers8, 8)->Apply(SyncArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncNaiveLoop)->Apply(SyncArgs)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
