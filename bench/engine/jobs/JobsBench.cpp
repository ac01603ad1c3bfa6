// Parallel-for scaling at 1, 2, 4 and 8 workers on a memory-bound kernel (152 B read, 60 B
// written per element) against a STREAM-style triad and the same kernel on plain threads (the
// bandwidth ceilings),
// and on a compute-bound kernel; the cost of an empty graph of 10 jobs against a plain oneTBB
// parallel_for of 10 empty iterations, with heap allocations per graph; and a bullet-like tick
// with its per-tick containers, with heap allocations per tick (0 in steady state), alone and
// with every core kept busy by other threads.
//   build/release/bin/engine_jobs_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/engine_jobs_bench --benchmark_min_time=0.01s   (CI smoke)
#include <benchmark/benchmark.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <functional>
#include <utility>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/SceneObject.h"
#include "engine/jobs/FrameArena.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeParallelHashMap.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/jobs/TransformParallelFor.h"

namespace {

using Engine::Allocator;
using Engine::JobHandle;
using Engine::JobScheduler;
using Engine::NativeArray;

// The static is set on the first call, so a later change to the variable has no effect. Unset or
// exactly "0" means false; another value means true.
bool Smoke() {
    static const bool smoke = [] {
        const char* value = std::getenv("VELTO_BENCH_SMOKE");
        return value != nullptr && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

// Large enough to leave every cache level behind (about 110 MB), small in smoke mode.
std::size_t MemoryElements() { return Smoke() ? 4096 : 512 * 1024; }
std::size_t ComputeElements() { return Smoke() ? 1024 : 64 * 1024; }
// 512 * 1024 elements divide into 256 runs of this size, about 434 KB each; smoke mode's 4096 give
// 2.
constexpr int kMemoryBatch = 2048;
constexpr int kComputeBatch = 256;

struct Input {
    float v[38];  // 152 B
};
struct Output {
    float v[15];  // 60 B
};
// The kernels hard-code 15, 30 and 38, and the reported bandwidth counts whole structs, so a
// changed array has to fail here before the figures drift from the work done.
static_assert(sizeof(Input) == 152 && sizeof(Output) == 60);

struct StreamKernel {
    NativeArray<Input> in;
    NativeArray<Output> out;
    void Execute(int i) {
        const Input& a = in.AsSpan()[static_cast<std::size_t>(i)];
        Output& o = out.AsSpan()[static_cast<std::size_t>(i)];
        // The condition holds for k up to 7: o.v[7] adds v[7], v[22] and v[37], while o.v[8] adds
        // v[8], v[23] and 0. Each of the 38 floats is thus read once and none past the end.
        for (int k = 0; k < 15; ++k) o.v[k] = a.v[k] + a.v[k + 15] + (k + 30 < 38 ? a.v[k + 30] : 0.0f);
    }
};

struct ComputeKernel {
    NativeArray<float> values;
    void Execute(int i) {
        float x = values.AsSpan()[static_cast<std::size_t>(i)];
        // Each round needs the x of the one before, so the time goes into arithmetic, with only 4
        // B read and written per element. From x = 0 the first round gives 0.999; the 0.999 factor
        // makes x settle near 22.3, so repeated passes over the same array cannot overflow.
        for (int k = 0; k < 256; ++k) x = std::sqrt(x * x + 1.0f) * 0.999f + std::sin(x) * 0.001f;
        values.AsSpan()[static_cast<std::size_t>(i)] = x;
    }
};

// The counter holds the total of all iterations in units of 1e9 bytes, and kIsRate divides it by
// the elapsed time. At full size the kernel moves about 0.111 GB per iteration, so 10 ms each
// would show as 11.1 GB/s.
void SetBytes(benchmark::State& state, std::size_t bytesPerIteration) {
    state.counters["GB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) * 1e-9 *
                                                    static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_MemoryBoundParallelFor(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    JobScheduler::SetWorkerCount(workers);
    const std::size_t n = MemoryElements();
    NativeArray<Input> in(n, Allocator::Persistent);
    NativeArray<Output> out(n, Allocator::Persistent);
    // Filling the input before the timed loop keeps its first page faults out of the figures.
    // BM_MemoryBoundPlainThreads uses the same values.
    for (std::size_t i = 0; i < n; ++i) {
        for (float& f : in[i].v) f = static_cast<float>(i % 97);
    }
    for (auto _ : state) {
        // Scheduling and waiting both fall inside the timed iteration, so the gap to
        // BM_MemoryBoundPlainThreads includes the scheduler's overhead.
        JobScheduler::ScheduleParallelFor(StreamKernel{in, out}, static_cast<int>(n), kMemoryBatch).Complete();
        benchmark::ClobberMemory();
    }
    SetBytes(state, n * (sizeof(Input) + sizeof(Output)));
}

/// `count` threads (the calling one included) kept alive across iterations, each running its
/// own static slice: no scheduler and no thread start-up in the timed loop.
class PlainThreads {
public:
    // Both barriers expect count arrivals but only count - 1 threads are started; the caller is
    // the last participant. With count = 1 no thread starts and the barriers open at once. A count
    // below 1 is not supported.
    explicit PlainThreads(int count) : count_(count), start_(count), end_(count) {
        for (int t = 1; t < count; ++t) {
            threads_.emplace_back([this, t] {
                for (;;) {
                    start_.arrive_and_wait();
                    // The start barrier orders the destructor's write of stop_ before this read,
                    // which is why a plain bool is enough.
                    if (stop_) return;
                    work_(t, count_);
                    end_.arrive_and_wait();
                }
            });
        }
    }
    // Must not overlap a Run: between rounds the workers are parked at start_, and this arrival
    // releases them with stop_ set. They return without reaching end_, so waiting on end_ here
    // would hang.
    ~PlainThreads() {
        stop_ = true;
        start_.arrive_and_wait();
        for (std::thread& t : threads_) t.join();
    }
    // work_ may be replaced only while the workers are parked at start_. Returning after end_
    // means every slice is done, so the work may capture the caller's locals by reference. Calls
    // must come from one thread at a time.
    void Run(const std::function<void(int, int)>& work) {
        work_ = work;
        start_.arrive_and_wait();
        work_(0, count_);
        end_.arrive_and_wait();
    }

private:
    int count_;
    std::barrier<> start_;
    std::barrier<> end_;
    std::function<void(int, int)> work_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// Multiplying before dividing makes each slice end where the next begins, with the last ending at
// n. For n = 10 and count = 4 the bounds are 0, 2, 5, 7, 10, so sizes differ by at most one.
std::pair<std::size_t, std::size_t> Slice(std::size_t n, int t, int count) {
    return {n * static_cast<std::size_t>(t) / static_cast<std::size_t>(count),
            n * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(count)};
}

// STREAM triad a = b + s*c over as many bytes as the kernel moves, on plain threads: the
// bandwidth the machine gives that many threads.
void BM_StreamTriadRoofline(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    // Three arrays of doubles share the kernel's byte total: 524288 * 212 / 24 rounds down to
    // 4631210 elements each, 16 B short of the kernel's total.
    const std::size_t n = MemoryElements() * (sizeof(Input) + sizeof(Output)) / (3 * sizeof(double));
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    PlainThreads pool(threads);
    for (auto _ : state) {
        pool.Run([&](int t, int count) {
            const auto [begin, end] = Slice(n, t, count);
            double* pa = a.data();
            const double* pb = b.data();
            const double* pc = c.data();
            for (std::size_t i = begin; i < end; ++i) pa[i] = pb[i] + 3.0 * pc[i];
        });
        benchmark::ClobberMemory();
    }
    SetBytes(state, n * 3 * sizeof(double));
}

// The kernel itself on plain threads with static slices: the kernel's own ceiling.
void BM_MemoryBoundPlainThreads(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    const std::size_t n = MemoryElements();
    std::vector<Input> in(n);
    std::vector<Output> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (float& f : in[i].v) f = static_cast<float>(i % 97);
    }
    PlainThreads pool(threads);
    for (auto _ : state) {
        pool.Run([&](int t, int count) {
            const auto [begin, end] = Slice(n, t, count);
            for (std::size_t i = begin; i < end; ++i) {
                const Input& x = in[i];
                Output& o = out[i];
                // Has to stay the same expression as in StreamKernel::Execute, or the two
                // benchmarks stop being comparable.
                for (int k = 0; k < 15; ++k) o.v[k] = x.v[k] + x.v[k + 15] + (k + 30 < 38 ? x.v[k + 30] : 0.0f);
            }
        });
        benchmark::ClobberMemory();
    }
    SetBytes(state, n * (sizeof(Input) + sizeof(Output)));
}

void BM_ComputeBoundParallelFor(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    JobScheduler::SetWorkerCount(workers);
    const std::size_t n = ComputeElements();
    NativeArray<float> values(n, Allocator::Persistent);
    // Start values run from 0 to about 65.5 at full size. The kernel works in place, so each
    // iteration continues from the previous results.
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i) * 0.001f;
    for (auto _ : state) {
        JobScheduler::ScheduleParallelFor(ComputeKernel{values}, static_cast<int>(n), kComputeBatch).Complete();
        benchmark::ClobberMemory();
    }
    // The inverted rate is elapsed time divided by elements processed. It is wall time here, so
    // perfect scaling would halve it when the workers double.
    state.counters["ns/element"] = benchmark::Counter(static_cast<double>(state.iterations() * n),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct Empty {
    void Execute() {}
};

// One root, eight jobs fanning out from it, one joining them: ten jobs and a combine.
void BM_EmptyGraphOfTenJobs(benchmark::State& state) {
    JobScheduler::SetWorkerCount(static_cast<int>(state.range(0)));
    JobHandle fan[8];
    // Only the last job is completed explicitly: it depends on all eight fan jobs, and they on the
    // root, so waiting for it waits for the whole graph.
    auto graph = [&fan] {
        JobHandle root = JobScheduler::Schedule(Empty{});
        for (JobHandle& h : fan) h = JobScheduler::Schedule(Empty{}, root);
        JobScheduler::Schedule(Empty{}, JobHandle::Combine(std::span<const JobHandle>(fan))).Complete();
    };
    for (int i = 0; i < 100; ++i) graph();  // node pool and successor lists at working size
    const auto before = Bench::Allocations();
    for (auto _ : state) graph();
    state.counters["allocs/graph"] =
        static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
}

void BM_PlainTbbParallelForOfTen(benchmark::State& state) {
    // Built once outside the loop, so that arena set-up is not timed. The limit includes the
    // calling thread, which joins the arena in execute.
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        arena.execute([] {
            tbb::parallel_for(0, 10, [](int i) { benchmark::DoNotOptimize(i); });
        });
    }
}

// Element i of out belongs to transform i, so out must be at least as long as the transform array.
struct ReadTargets {
    NativeArray<glm::vec3> out;
    void Execute(int i, Engine::TransformAccess t) { out[static_cast<std::size_t>(i)] = t.Position(); }
};
// Places follower i one unit above target i: a target read at (2, 0, 5) gives (2, 1, 5). It may
// run only after ReadTargets has filled the array.
struct FollowTargets {
    NativeArray<glm::vec3> in;
    void Execute(int i, Engine::TransformAccess t) { t.SetPosition(in[static_cast<std::size_t>(i)] + glm::vec3(0, 1, 0)); }
};

// Threads that keep every core busy meanwhile, as other processes on a shared machine do.
class BusyCores {
public:
    explicit BusyCores(int threads) {
        for (int t = 0; t < threads; ++t) {
            spinners_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ULL + 1;
                benchmark::DoNotOptimize(x);
            });
        }
    }
    ~BusyCores() {
        stop_.store(true);
        for (std::thread& t : spinners_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

// A bullet-like tick: per-tick containers from the frame arena, a read-only transform job, a
// writing transform job, a chain of parallel-fors with parallel writers beside an independent
// one, disposal on completion, one Complete. The argument is how many other threads keep the
// cores busy meanwhile (0, or one per core): waits that yield instead of sleeping or helping
// make the busy case collapse.
void BM_PerTickChain(benchmark::State& state) {
    JobScheduler::SetWorkerCount(8);
    BusyCores busy(static_cast<int>(state.range(0)));
    const int n = Smoke() ? 256 : 4096;
    NativeArray<float> persistent(static_cast<std::size_t>(n), Allocator::Persistent);
    Engine::TransformAccessArray targets(static_cast<std::size_t>(n));
    Engine::TransformAccessArray followers(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        targets.Add(&Engine::SceneObject::Create("target").GetTransform());
        followers.Add(&Engine::SceneObject::Create("follower").GetTransform());
    }
    auto tick = [&] {
        NativeArray<glm::vec3> positions(static_cast<std::size_t>(n), Allocator::TempJob,
                                         Engine::NativeArrayOptions::UninitializedMemory);
        JobHandle readPoses = Engine::TransformParallelFor::ScheduleReadOnly(ReadTargets{positions}, targets, 16);
        JobHandle follow = Engine::TransformParallelFor::Schedule(FollowTargets{positions}, followers, readPoses);
        NativeArray<float> heading(persistent.AsSpan(), Allocator::TempJob);
        NativeArray<float> alphas(static_cast<std::size_t>(n), Allocator::TempJob);
        Engine::NativeQueue<int> explode(Allocator::TempJob);
        Engine::NativeParallelHashMap<int, float> hits(static_cast<std::size_t>(n), Allocator::TempJob);
        JobHandle read = JobScheduler::ScheduleParallelFor([heading](int i) { heading[static_cast<std::size_t>(i)] += 1.0f; }, n, 64);
        JobHandle move = JobScheduler::ScheduleParallelFor(
            [heading, persistent, w = explode.AsParallelWriter()](int i) {
                persistent[static_cast<std::size_t>(i)] = heading[static_cast<std::size_t>(i)] * 0.5f;
                if (i % 16 == 0) w.Enqueue(i);
            },
            n, 64, read);
        JobHandle flush = JobScheduler::ScheduleParallelFor(
            [persistent, h = hits.AsParallelWriter()](int i) {
                if (i % 8 == 0) h.TryAdd(i, persistent[static_cast<std::size_t>(i)]);
            },
            n, 4, move);
        JobHandle fade = JobScheduler::ScheduleParallelFor([alphas](int i) { alphas[static_cast<std::size_t>(i)] = 1.0f; }, n, 16);
        const JobHandle ends[] = {flush, fade, follow};
        JobHandle all = JobHandle::Combine(std::span<const JobHandle>(ends));
        const JobHandle freed[] = {heading.Dispose(all), alphas.Dispose(all), explode.Dispose(all), hits.Dispose(all),
                                   positions.Dispose(all)};
        JobHandle::Combine(std::span<const JobHandle>(freed)).Complete();
        Engine::FrameArena::Reset();  // what the frame loop does at the end of the frame
    };
    for (int i = 0; i < 50; ++i) tick();
    const auto before = Bench::Allocations();
    const auto chunks = Engine::FrameArena::ChunksAllocated();
    for (auto _ : state) tick();
    state.counters["allocs/tick"] =
        static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations());
    state.counters["arena chunks/tick"] =
        static_cast<double>(Engine::FrameArena::ChunksAllocated() - chunks) / static_cast<double>(state.iterations());
    Engine::FrameLoop::ResetWorld();
}

BENCHMARK(BM_StreamTriadRoofline)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryBoundPlainThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryBoundParallelFor)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeBoundParallelFor)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyGraphOfTenJobs)->Arg(0)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTbbParallelForOfTen)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerTickChain)
    ->Arg(0)
    ->Arg(static_cast<int>(std::thread::hardware_concurrency()))
    ->ArgName("busy")
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
