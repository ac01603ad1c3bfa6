// Update dispatch and world-position reads, per component, with allocations per frame; the cost
// of destroying objects in the frame they were made, against destroying them once started.
//   build/release/bin/engine_core_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/engine_core_bench --benchmark_min_time=0.01   (CI smoke)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"

namespace {

class Counter : public Engine::Component {
public:
    void Update() override { ++ticks; }
    std::uint64_t ticks = 0;
};

// Baseline: the same virtual calls over a plain vector, no engine in between.
void BM_PlainVirtualLoop(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<Counter>> owned;
    std::vector<Engine::Component*> list;
    for (std::size_t i = 0; i < count; ++i) {
        owned.push_back(std::make_unique<Counter>());
        list.push_back(owned.back().get());
    }
    for (auto _ : state) {
        for (Engine::Component* c : list) c->Update();
        benchmark::ClobberMemory();
    }
    state.counters["ns/component"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UpdateDispatch(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    const auto count = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = 0; i < count; ++i) Engine::SceneObject::Create("c").AddComponent<Counter>();
    Engine::FrameLoop::Step(1.0f / 60);  // starts everything; steady state from here
    const auto before = Bench::Allocations();
    for (auto _ : state) Engine::FrameLoop::Step(1.0f / 60);
    state.counters["ns/component"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/frame"] =
        static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
    Engine::FrameLoop::ResetWorld();
}

bool Smoke() {
    static const bool smoke = [] {
        const char* value = std::getenv("VELTO_BENCH_SMOKE");
        return value != nullptr && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

void DestroyCounts(benchmark::internal::Benchmark* b) {
    for (int count : Smoke() ? std::vector<int>{100, 1'000} : std::vector<int>{1'000, 10'000}) b->Arg(count);
}

// Makes count objects with a Counter in its Update; destroys them in the same frame, or in the
// next one, which then makes none.
class Spawner : public Engine::Component {
public:
    void Update() override {
        if (!made.empty()) {
            for (Engine::SceneObject* object : made) Engine::Destroy(*object);
            made.clear();
            return;
        }
        if (!spawn) return;
        for (std::size_t i = 0; i < count; ++i) {
            Engine::SceneObject& object = Engine::SceneObject::Create("d");
            object.AddComponent<Counter>();
            made.push_back(&object);
        }
        if (sameFrame) {
            for (Engine::SceneObject* object : made) Engine::Destroy(*object);
            made.clear();
        }
    }
    std::size_t count = 0;
    bool sameFrame = true;
    bool spawn = true;
    std::vector<Engine::SceneObject*> made;
};

Spawner& NewSpawner(std::size_t count, bool sameFrame) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    auto& spawner = Engine::SceneObject::Create("spawner").AddComponent<Spawner>();
    spawner.count = count;
    spawner.sameFrame = sameFrame;
    spawner.spawn = false;
    Engine::FrameLoop::Step(1.0f / 60);  // starts the spawner
    spawner.spawn = true;
    return spawner;
}

void SetPerObject(benchmark::State& state, std::size_t count) {
    state.counters["ns/object"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Baseline: made in one frame, started and destroyed in the next (nothing waits to start).
void BM_DestroyNextFrame(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    NewSpawner(count, false);
    for (auto _ : state) {
        Engine::FrameLoop::Step(1.0f / 60);  // makes count objects
        Engine::FrameLoop::Step(1.0f / 60);  // starts and destroys them
    }
    SetPerObject(state, count);
    Engine::FrameLoop::ResetWorld();
}

// Made and destroyed within one frame's update: all of them still wait to start when they go.
void BM_DestroyInFrameMade(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    NewSpawner(count, true);
    for (auto _ : state) Engine::FrameLoop::Step(1.0f / 60);
    SetPerObject(state, count);
    Engine::FrameLoop::ResetWorld();
}

// Made between frames and destroyed at once, before any of them started.
void BM_DestroyImmediateUnstarted(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<Engine::SceneObject*> made;
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            Engine::SceneObject& object = Engine::SceneObject::Create("d");
            object.AddComponent<Counter>();
            made.push_back(&object);
        }
        for (Engine::SceneObject* object : made) Engine::DestroyImmediate(*object);
        made.clear();
        Engine::FrameLoop::Step(1.0f / 60);  // reclaims them
    }
    SetPerObject(state, count);
    Engine::FrameLoop::ResetWorld();
}

void BM_WorldPositionReads(benchmark::State& state) {
    Engine::FrameLoop::ResetWorld();
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<Engine::Transform*> transforms;
    Engine::Transform& root = Engine::SceneObject::Create("root").GetTransform();
    for (std::size_t i = 0; i < count; ++i) {
        Engine::Transform& t = Engine::SceneObject::Create("t", &root).GetTransform();
        t.SetLocalPosition({static_cast<float>(i), 0, 0});
        transforms.push_back(&t);
    }
    for (auto _ : state) {
        float sum = 0;
        for (const Engine::Transform* t : transforms) sum += t->Position().x;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["ns/transform"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Engine::FrameLoop::ResetWorld();
}

BENCHMARK(BM_PlainVirtualLoop)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_UpdateDispatch)->Arg(10'000)->Arg(100'000);
BENCHMARK(BM_WorldPositionReads)->Arg(100'000);
BENCHMARK(BM_DestroyNextFrame)->Apply(DestroyCounts);
BENCHMARK(BM_DestroyInFrameMade)->Apply(DestroyCounts);
BENCHMARK(BM_DestroyImmediateUnstarted)->Apply(DestroyCounts);

}  // namespace

BENCHMARK_MAIN();
