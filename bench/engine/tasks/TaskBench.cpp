// Resuming tasks that await the next frame: ns and heap allocations per resumed await, against
// bare coroutines resumed from a vector (the least a frame of awaits can cost).
//   build/tasks/bin/engine_tasks_bench --benchmark_filter=Await
#include <benchmark/benchmark.h>

#include <coroutine>
#include <exception>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Two lists, because a resumed coroutine queues itself again while the frame is still walking the
// handles. Appending to the list being walked could reallocate it under the loop.
struct BareQueue {
    std::vector<std::coroutine_handle<>> waiting;
    std::vector<std::coroutine_handle<>> running;
};

struct BareWait {
    BareQueue& queue;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine) { queue.waiting.push_back(coroutine); }
    void await_resume() const noexcept {}
};

struct BareTask {
    struct promise_type {
        BareTask get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        // The body runs as soon as it is called, up to its first await, so creating the tasks
        // already fills the waiting list.
        std::suspend_never initial_suspend() noexcept { return {}; }
        // Stopping at the end keeps the frame alive after the body returns, so the handle stays
        // valid until destroy() is called on it.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

// Both references are kept in the coroutine frame, so the queue and the flag must outlive the
// task.
BareTask BareLoop(BareQueue& queue, const bool& stop) {
    while (!stop) co_await BareWait{queue};
}

void SetRates(benchmark::State& state, std::int64_t awaits, std::uint64_t allocations) {
    // Inverting the rate gives seconds per await: 1,000,000 awaits in 0.05 s show as 50n, that is
    // 50 ns.
    state.counters["ns/await"] =
        benchmark::Counter(static_cast<double>(awaits), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/await"] = static_cast<double>(allocations) / static_cast<double>(awaits);
}

void BM_BareCoroutineAwait(benchmark::State& state) {
    const auto count = state.range(0);
    BareQueue queue;
    bool stop = false;
    std::vector<BareTask> tasks;
    for (std::int64_t i = 0; i < count; ++i) tasks.push_back(BareLoop(queue, stop));
    const auto before = Bench::Allocations();
    for (auto _ : state) {
        // The swap hands over the handles queued in the last frame, and clearing afterwards keeps
        // the capacity for reuse.
        queue.running.swap(queue.waiting);
        for (std::coroutine_handle<> coroutine : queue.running) coroutine.resume();
        queue.running.clear();
        benchmark::ClobberMemory();
    }
    SetRates(state, state.iterations() * count, Bench::Allocations() - before);
    // With the flag set, each resumed loop ends without queueing itself, so the waiting list does
    // not change while it is walked. Only then are the frames destroyed.
    stop = true;
    for (std::coroutine_handle<> coroutine : queue.waiting) coroutine.resume();
    for (BareTask& task : tasks) task.handle.destroy();
}

Engine::Task<> NextFrameLoop(const bool& stop) {
    while (!stop) co_await Engine::NextFrame();
}

// The cost of a step without this benchmark's tasks, a share of which is included in the per-await
// time below.
void BM_EmptyFrame(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    for (auto _ : state) Engine::FrameLoop::Step(kFrame);
}

void BM_NextFrameAwait(benchmark::State& state) {
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::ResetWorld();
    const auto count = state.range(0);
    bool stop = false;
    std::vector<Engine::Task<>> tasks;
    for (std::int64_t i = 0; i < count; ++i) tasks.push_back(NextFrameLoop(stop));
    Engine::FrameLoop::Step(kFrame);  // the queues have grown to their steady size
    const auto before = Bench::Allocations();
    for (auto _ : state) Engine::FrameLoop::Step(kFrame);
    SetRates(state, state.iterations() * count, Bench::Allocations() - before);
    stop = true;
    // One more frame lets the loops see the flag and return while it is still in scope.
    Engine::FrameLoop::Step(kFrame);
    tasks.clear();
    Engine::FrameLoop::ResetWorld();
}

BENCHMARK(BM_BareCoroutineAwait)->Arg(10'000);
BENCHMARK(BM_EmptyFrame);
BENCHMARK(BM_NextFrameAwait)->Arg(10'000);

}  // namespace

BENCHMARK_MAIN();
