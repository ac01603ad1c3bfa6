// Parallel-for scaling at 1, 2, 4 and 8 workers on a memory-bound kernel (152 B read, 60 B
// written per element) against a STREAM-style triad on plain threads (the bandwidth ceiling),
// and on a compute-bound kernel; the cost of an empty graph of 10 jobs against a plain oneTBB
// parallel_for of 10 empty iterations, with heap allocations per graph.
//   build/release/bin/engine_jobs_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/engine_jobs_bench --benchmark_min_time=0.01s   (CI smoke)
#include <benchmark/benchmark.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/jobs/FrameArena.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeArray.h"

namespace {

using Engine::Allocator;
using Engine::JobHandle;
using Engine::JobScheduler;
using Engine::NativeArray;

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
constexpr int kMemoryBatch = 2048;
constexpr int kComputeBatch = 256;

struct Input {
    float v[38];  // 152 B
};
struct Output {
    float v[15];  // 60 B
};
static_assert(sizeof(Input) == 152 && sizeof(Output) == 60);

struct StreamKernel {
    NativeArray<Input> in;
    NativeArray<Output> out;
    void Execute(int i) {
        const Input& a = in.AsSpan()[static_cast<std::size_t>(i)];
        Output& o = out.AsSpan()[static_cast<std::size_t>(i)];
        for (int k = 0; k < 15; ++k) o.v[k] = a.v[k] + a.v[k + 15] + (k + 30 < 38 ? a.v[k + 30] : 0.0f);
    }
};

struct ComputeKernel {
    NativeArray<float> values;
    void Execute(int i) {
        float x = values.AsSpan()[static_cast<std::size_t>(i)];
        for (int k = 0; k < 256; ++k) x = std::sqrt(x * x + 1.0f) * 0.999f + std::sin(x) * 0.001f;
        values.AsSpan()[static_cast<std::size_t>(i)] = x;
    }
};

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
    for (std::size_t i = 0; i < n; ++i) {
        for (float& f : in[i].v) f = static_cast<float>(i % 97);
    }
    for (auto _ : state) {
        JobScheduler::ScheduleParallelFor(StreamKernel{in, out}, static_cast<int>(n), kMemoryBatch).Complete();
        benchmark::ClobberMemory();
    }
    SetBytes(state, n * (sizeof(Input) + sizeof(Output)));
}

// STREAM triad a = b + s*c on `workers` plain threads, each on its own contiguous slice: the
// memory bandwidth the machine gives that many threads, with no scheduler in the way.
void BM_StreamTriadRoofline(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    // Same number of bytes moved per element pass as the kernel above, in doubles.
    const std::size_t n = MemoryElements() * (sizeof(Input) + sizeof(Output)) / (3 * sizeof(double));
    std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
    const double s = 3.0;
    std::vector<std::thread> pool;
    for (auto _ : state) {
        pool.clear();
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                const std::size_t begin = n * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads);
                const std::size_t end = n * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads);
                for (std::size_t i = begin; i < end; ++i) a[i] = b[i] + s * c[i];
            });
        }
        for (std::thread& t : pool) t.join();
        benchmark::ClobberMemory();
    }
    SetBytes(state, n * 3 * sizeof(double));
}

void BM_ComputeBoundParallelFor(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    JobScheduler::SetWorkerCount(workers);
    const std::size_t n = ComputeElements();
    NativeArray<float> values(n, Allocator::Persistent);
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i) * 0.001f;
    for (auto _ : state) {
        JobScheduler::ScheduleParallelFor(ComputeKernel{values}, static_cast<int>(n), kComputeBatch).Complete();
        benchmark::ClobberMemory();
    }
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
    tbb::task_arena arena(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        arena.execute([] {
            tbb::parallel_for(0, 10, [](int i) { benchmark::DoNotOptimize(i); });
        });
    }
}

BENCHMARK(BM_StreamTriadRoofline)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryBoundParallelFor)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeBoundParallelFor)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyGraphOfTenJobs)->Arg(0)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTbbParallelForOfTen)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
