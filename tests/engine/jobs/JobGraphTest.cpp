// Whole graphs: the same graph inline and on 8 workers, and the per-frame arena under a
// per-tick workload driven by the frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/jobs/FrameArena.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeHashMap.h"
#include "engine/jobs/NativeList.h"
#include "engine/jobs/NativeParallelHashMap.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/jobs/SortJob.h"
#include "tests/engine/jobs/JobsFixture.h"
#include "tests/support/EngineFixture.h"

namespace {

using Engine::Allocator;
using Engine::JobHandle;
using Engine::JobScheduler;
using Engine::NativeArray;

// Each call reads in[i] and writes only out[i], so the result can't depend on how the range is
// split or which thread runs a batch. fabs keeps the square root defined for negative input, and
// the divisor is never below 1.
struct Shade {
    NativeArray<float> in;
    NativeArray<float> out;
    void Execute(int i) {
        const float v = in[static_cast<std::size_t>(i)];
        out[static_cast<std::size_t>(i)] = std::sin(v) * 1.7f + std::sqrt(std::fabs(v)) / (1.0f + v * v);
    }
};

// Indices reach the queue in whatever order the batches run, which is why RunGraph sorts them
// before comparing. Each index is added once and byIndex is created with kCount as its capacity,
// so the TryAdd result can be ignored here.
struct Select {
    NativeArray<float> values;
    Engine::NativeQueue<int>::ParallelWriter picked;
    Engine::NativeParallelHashMap<int, float>::ParallelWriter byIndex;
    void Execute(int i) {
        const float v = values[static_cast<std::size_t>(i)];
        if (v > 0.5f) {
            picked.Enqueue(i);
            byIndex.TryAdd(i, v * 3.0f);
        }
    }
};

// Must run after every Select batch: the loop takes an empty queue as the end, not as a pause. The
// copies held here share storage with RunGraph's containers, which is how the results get back to
// it.
struct Collect {
    Engine::NativeQueue<int> picked;
    Engine::NativeList<int> list;
    Engine::NativeHashMap<int, int> buckets;
    void Execute() {
        for (int i; picked.TryDequeue(i);) {
            list.Add(i);
            // Starting from 0 makes the first index of a bucket store 1. Indices 3, 13 and 23
            // would leave bucket 3 at 3.
            int count = 0;
            buckets.TryGetValue(i % 10, count);
            buckets.Set(i % 10, count + 1);
        }
    }
};

// With now at 2.5, index 0 gives 1 - 2.5 / 3, about 0.17, index 100 gives 0.5, and from index 250
// on the clamp holds the value at 1.
struct Fade {
    NativeArray<float> alphas;
    float now;
    void Execute(int i) { alphas[static_cast<std::size_t>(i)] = std::clamp(1.0f - (now - float(i) * 0.01f) / 3.0f, 0.0f, 1.0f); }
};

// Comparing bit patterns makes the check exact: float equality would accept 0.0 for -0.0 and
// reject two identical NaNs.
std::vector<std::uint32_t> Bits(std::span<const float> values) {
    std::vector<std::uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
    return bits;
}

/// Runs the graph and flattens everything it produced.
std::vector<std::uint32_t> RunGraph() {
    constexpr int kCount = 5000;
    NativeArray<float> in(kCount, Allocator::TempJob);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < in.Length(); ++i) {
        // Unsigned wraparound keeps the sequence the same in both runs. The shift leaves 24 bits,
        // which a float holds exactly, so the division gives [0, 1) and the scaling [-10, 10).
        seed = seed * 1664525u + 1013904223u;
        in[i] = static_cast<float>(seed >> 8) / 16777216.0f * 20.0f - 10.0f;
    }
    NativeArray<float> shaded(kCount, Allocator::TempJob);
    Engine::NativeQueue<int> picked(Allocator::TempJob);
    Engine::NativeParallelHashMap<int, float> byIndex(kCount, Allocator::TempJob);
    Engine::NativeList<int> list(Allocator::TempJob);
    Engine::NativeHashMap<int, int> buckets(4, Allocator::TempJob);
    NativeArray<float> alphas(777, Allocator::TempJob);

    JobHandle shade = JobScheduler::ScheduleParallelFor(Shade{in, shaded}, kCount, 13);
    // Select reads what Shade writes and Collect drains what Select queued, so each takes the
    // handle before it. Fade shares no data with them and may overlap the whole chain until
    // Combine joins the two ends.
    JobHandle select = JobScheduler::ScheduleParallelFor(
        Select{shaded, picked.AsParallelWriter(), byIndex.AsParallelWriter()}, kCount, 5, shade);
    JobHandle collect = JobScheduler::Schedule(Collect{picked, list, buckets}, select);
    JobHandle fade = JobScheduler::ScheduleParallelFor(Fade{alphas, 2.5f}, 777, 16);
    JobHandle::Combine(collect, fade).Complete();

    NativeArray<int> order = list.ToArray(Allocator::TempJob);
    // Sorting removes the one thing that may differ between runs, the order in which indices were
    // queued.
    Engine::SortJob<int>{order}.Schedule().Complete();
    std::vector<std::uint32_t> out = Bits(shaded.AsSpan());
    const auto fadeBits = Bits(alphas.AsSpan());
    out.insert(out.end(), fadeBits.begin(), fadeBits.end());
    for (int i : order.AsSpan()) {
        float v = 0;
        EXPECT_TRUE(byIndex.TryGetValue(i, v));
        out.push_back(static_cast<std::uint32_t>(i));
        out.push_back(std::bit_cast<std::uint32_t>(v));
    }
    // Reading the buckets by key, 0 to 9, gives a fixed order and a 0 for a bucket nothing fell
    // into.
    for (int b = 0; b < 10; ++b) {
        int count = 0;
        buckets.TryGetValue(b, count);
        out.push_back(static_cast<std::uint32_t>(count));
    }
    return out;
}

TEST(JobGraphTest, InlineAndEightWorkersGiveIdenticalOutput) {
    std::vector<std::uint32_t> inline_;
    std::vector<std::uint32_t> workers;
    {
        JobsTest::WorkerCountGuard guard(0);
        inline_ = RunGraph();
    }
    {
        JobsTest::WorkerCountGuard guard(8);
        workers = RunGraph();
    }
    // The 5000 shaded values and 777 alphas make 5777 words; the rest are index and value pairs
    // and the bucket counts.
    ASSERT_GT(inline_.size(), 5777u);
    EXPECT_EQ(inline_, workers);
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(), 0);
}

class FrameArenaTest : public Engine::Testing::EngineFixture {};

TEST_F(FrameArenaTest, PerTickContainersStopMallocingAndHeldMemoryIsNotReused) {
    JobsTest::WorkerCountGuard guard(8);
    // Held across frames: its chunk must not be rewound under it.
    NativeArray<std::uint32_t> held(1000, Allocator::TempJob);
    for (std::size_t i = 0; i < held.Length(); ++i) held[i] = 0xC0FFEEu + static_cast<std::uint32_t>(i);

    auto tick = [] {
        NativeArray<float> a(20000, Allocator::TempJob);
        Engine::NativeQueue<int> q(Allocator::TempJob);
        Engine::NativeList<int> l(Allocator::TempJob);
        JobHandle fill = JobScheduler::ScheduleParallelFor(
            [a, w = q.AsParallelWriter()](int i) {
                a[static_cast<std::size_t>(i)] = float(i);
                if (i % 3 == 0) w.Enqueue(i);
            },
            20000, 64);
        JobHandle drain = JobScheduler::Schedule([q, l] { for (int i; q.TryDequeue(i);) l.Add(i); }, fill);
        // Each disposal waits for drain, the last job to use the containers. Completing all three
        // inside the tick means no job is still using this memory when the frame advances.
        const JobHandle freed[] = {a.Dispose(drain), q.Dispose(drain), l.Dispose(drain)};
        JobHandle::Combine(std::span<const JobHandle>(freed)).Complete();
    };
    for (int frame = 0; frame < 3; ++frame) {
        tick();
        StepFrames(1);
    }
    // The first three frames are a warm-up in which the arena may still grow; from here on the
    // same workload has to fit in the chunks it already has.
    const auto chunks = Engine::FrameArena::ChunksAllocated();
    for (int frame = 0; frame < 20; ++frame) {
        tick();
        StepFrames(1);
    }
    EXPECT_EQ(Engine::FrameArena::ChunksAllocated(), chunks);
    for (std::size_t i = 0; i < held.Length(); ++i) ASSERT_EQ(held[i], 0xC0FFEEu + i) << "at " << i;
    // Released by hand so that the TempJob counter below can reach 0 while held is still in scope.
    held.Dispose();
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Allocator::TempJob), 0);
}

}  // namespace
