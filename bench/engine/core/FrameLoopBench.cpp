// Update dispatch and world-position reads, per component, with allocations per frame.
//   build/release/bin/engine_core_bench
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
