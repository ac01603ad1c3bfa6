/*
 * Tests the native containers from plain code and from jobs: misuse must raise a readable error,
 * parallel writers must neither lose nor repeat an item, and storage must be given back even when
 * a job fails. Copying a container into a job copies a handle to shared storage, so a test fills
 * it through the copy and reads the original once Complete has returned. The live allocation
 * counters are shared by all containers, so a test that checks them has to release its own first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeHashMap.h"
#include "engine/jobs/NativeList.h"
#include "engine/jobs/NativeParallelHashMap.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/jobs/SortJob.h"
#include "tests/engine/jobs/JobsFixture.h"

namespace {

using Engine::Allocator;
using Engine::InvalidOperation;
using Engine::JobHandle;
using Engine::JobScheduler;
using Engine::NativeArray;
using Engine::NativeHashMap;
using Engine::NativeList;
using Engine::NativeParallelHashMap;
using Engine::NativeQueue;
using JobsTest::WorkerCountGuard;

// Used as the worker count of the tests where many threads write to one container.
constexpr int kWriters = 8;

TEST(NativeContainersTest, MisuseIsAClearError) {
    // misuse must end in an exception, and message is only a fragment, so the rest of the wording
    // can change without breaking the test.
    struct Case {
        const char* name;
        std::function<void()> misuse;
        const char* message;  // part of the error text
    };
    const std::vector<Case> cases = {
        {"array index past the end", [] { NativeArray<int> a(3, Allocator::Temp); (void)a[3]; }, "index 3 is out of range"},
        {"array negative index", [] { NativeArray<int> a(3, Allocator::Temp); (void)a[static_cast<std::size_t>(-1)]; }, "index -1"},
        {"array used through a copy after dispose",
         [] {
             NativeArray<int> a(3, Allocator::TempJob);
             // view shares its storage with a, so disposing through a has to be noticed through
             // view as well.
             NativeArray<int> view = a;
             a.Dispose();
             (void)view[0];
         },
         "has been disposed"},
        {"array disposed twice", [] { NativeArray<int> a(1, Allocator::Persistent); a.Dispose(); a.Dispose(); }, "disposed"},
        {"array negative length", [] { NativeArray<int> a(static_cast<std::size_t>(-1), Allocator::Temp); }, "length out of range"},
        {"array never created", [] { NativeArray<int> a; (void)a.Length(); }, "not created"},
        {"disposal scheduled on a disposed array",
         [] {
             NativeArray<int> a(1, Allocator::TempJob);
             a.Dispose();
             (void)a.Dispose(JobHandle{});
         },
         "disposed"},
        {"sort scheduled on a disposed array",
         [] {
             NativeArray<int> a(4, Allocator::TempJob);
             a.Dispose();
             (void)Engine::SortJob<int>{a}.Schedule();
         },
         "disposed"},
        {"job over a disposed array",
         [] {
             NativeArray<int> a(4, Allocator::TempJob);
             NativeArray<int> view = a;
             a.Dispose();
             // The bad access happens inside the job, so the error reaches the test through the
             // handle, by way of Complete.
             JobScheduler::ScheduleParallelFor([view](int i) { view[static_cast<std::size_t>(i)] = i; }, 4, 1).Complete();
         },
         "has been disposed"},
        {"list remove past the end", [] { NativeList<int> l(Allocator::Temp); l.Add(1); l.RemoveAtSwapBack(1); }, "out of range"},
        {"list used after dispose", [] { NativeList<int> l(Allocator::Temp); l.Dispose(); l.Add(1); }, "disposed"},
        {"queue dequeue when empty", [] { NativeQueue<int> q(Allocator::Temp); (void)q.Dequeue(); }, "empty"},
        {"queue writer after dispose",
         [] {
             NativeQueue<int> q(Allocator::Temp);
             // Taken while the queue is alive: the writer has to notice the later disposal by
             // itself.
             auto writer = q.AsParallelWriter();
             q.Dispose();
             writer.Enqueue(1);
         },
         "disposed"},
        {"parallel map beyond capacity",
         [] {
             NativeParallelHashMap<int, int> m(2, Allocator::Temp);
             m.TryAdd(1, 1);
             m.TryAdd(2, 2);
             // The third key exceeds the capacity of 2. That throws, whereas adding a key the map
             // already holds just returns false.
             m.TryAdd(3, 3);
         },
         "full"},
        {"hash map duplicate add", [] { NativeHashMap<int, int> m(2, Allocator::Temp); m.Add(1, 1); m.Add(1, 2); }, "same key"},
    };
    for (const Case& c : cases) {
        try {
            c.misuse();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // Many cases leave by an exception without calling Dispose, so their storage has to be
    // released as the stack unwinds.
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(), 0);
}

TEST(NativeContainersTest, ListAddsRemovesAtSwapBackAndGrowsInsideAJob) {
    WorkerCountGuard workers(4);
    // Starting at 2 forces the list to grow many times inside the job, and the growth made through
    // the job's copy must be visible here.
    NativeList<int> list(2, Allocator::TempJob);
    struct Fill {
        NativeList<int> list;
        void Execute() {
            for (int i = 0; i < 1000; ++i) list.Add(i);
        }
    };
    JobScheduler::Schedule(Fill{list}).Complete();
    ASSERT_EQ(list.Length(), 1000u);
    EXPECT_GE(list.Capacity(), 1000u);
    list.RemoveAtSwapBack(2);   // 999 moves into 2
    list.RemoveAtSwapBack(998); // the last one: nothing moves
    // 1000 items less two removals. Slot 2 now holds 999, and the last item is 997 at index 997.
    EXPECT_EQ(list.Length(), 998u);
    EXPECT_EQ(list[2], 999);
    EXPECT_EQ(list[997], 997);
    list.Resize(1000);
    // This slot held 999 before the removals, so reading 0 shows that Resize clears the slots it
    // brings back.
    EXPECT_EQ(list[999], 0);
    list.Dispose();
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Allocator::TempJob), 0);
}

TEST(NativeContainersTest, QueueTakesEveryItemOfParallelWritersOnce) {
    WorkerCountGuard workers(kWriters);
    constexpr int kItems = 20000;
    NativeQueue<int> queue(4, Allocator::TempJob);  // small: growth happens under contention
    struct Write {
        NativeQueue<int>::ParallelWriter writer;
        void Execute(int i) { writer.Enqueue(i); }
    };
    JobScheduler::ScheduleParallelFor(Write{queue.AsParallelWriter()}, kItems, 7).Complete();
    ASSERT_EQ(queue.Count(), static_cast<std::size_t>(kItems));
    std::vector<int> seen;
    for (int item; queue.TryDequeue(item);) seen.push_back(item);
    // The writers' order isn't fixed, so the items are sorted and compared with 0 to 19999; a lost
    // item and a repeated one both break the match.
    std::sort(seen.begin(), seen.end());
    std::vector<int> expected(kItems);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seen, expected);
    queue.Dispose();
}

TEST(NativeContainersTest, ParallelMapFirstWriterWinsEachKey) {
    WorkerCountGuard workers(kWriters);
    constexpr int kKeys = 512;
    // Key 5, for example, is tried by i = 5, 517, 1029 and so on up to 19973, each time with i as
    // the value.
    constexpr int kAdds = 40 * kKeys;
    NativeParallelHashMap<int, int> map(kKeys, Allocator::TempJob);
    NativeArray<int> won(kAdds, Allocator::TempJob);
    // Each call records its outcome in its own element of won, so the calls share nothing but the
    // map.
    struct Add {
        NativeParallelHashMap<int, int>::ParallelWriter writer;
        NativeArray<int> won;
        // Every key is added by 40 writers spread over the range, each with its own value.
        void Execute(int i) { won[static_cast<std::size_t>(i)] = writer.TryAdd(i % kKeys, i) ? 1 : 0; }
    };
    JobScheduler::ScheduleParallelFor(Add{map.AsParallelWriter(), won}, kAdds, 3).Complete();

    EXPECT_EQ(map.Count(), static_cast<std::size_t>(kKeys));
    std::vector<int> winners(kKeys, 0);
    for (int i = 0; i < kAdds; ++i) {
        if (won[static_cast<std::size_t>(i)] == 0) continue;
        // Counts the winners of each key; the check after the loop wants exactly one for all 512.
        ++winners[i % kKeys];
        int stored = -1;
        ASSERT_TRUE(map.TryGetValue(i % kKeys, stored));
        // Values are unique to each attempt, so a match proves that the stored value came from the
        // call that was told it won, not from a later one that overwrote it.
        EXPECT_EQ(stored, i) << "the value kept is the winner's";
    }
    EXPECT_EQ(winners, std::vector<int>(kKeys, 1));
    int unused = 0;
    // Keys are taken modulo kKeys, so the largest one added is 511 and 512 must be missing.
    EXPECT_FALSE(map.TryGetValue(kKeys, unused));
    EXPECT_FALSE(map.TryAdd(5, -1)) << "a full map still answers for keys it holds";
    map.Dispose();
    won.Dispose();
}

TEST(NativeContainersTest, HashMapAddsOverwritesRemovesAndGrows) {
    NativeHashMap<int, int> map(2, Allocator::Persistent);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(map.TryAdd(i * 7, i));
    // Key 14 was added with i = 2. TryAdd must refuse to replace it, while Set on the next line
    // may.
    EXPECT_FALSE(map.TryAdd(14, -1));
    map.Set(14, 99);
    // Removes the 500 keys with even i, among them 0 and 14, which the checks below rely on.
    for (int i = 0; i < 1000; i += 2) ASSERT_TRUE(map.Remove(i * 7));
    EXPECT_FALSE(map.Remove(0));
    for (int i = 1000; i < 1500; ++i) ASSERT_TRUE(map.TryAdd(i * 7, i));  // reuses removed slots
    // 1000 added, 500 removed and 500 added again.
    EXPECT_EQ(map.Count(), 1000u);
    int value = 0;
    EXPECT_TRUE(map.TryGetValue(21, value));
    // 21 is 3 * 7, and 3 is odd, so this entry survived the removals with its first value.
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(map.ContainsKey(14));
    NativeArray<int> keys = map.GetKeyArray(Allocator::Temp);
    // The map promises no key order, so the array is sorted before its first element is checked.
    Engine::SortJob<int>{keys}.Schedule().Complete();
    ASSERT_EQ(keys.Length(), 1000u);
    EXPECT_TRUE(std::is_sorted(keys.AsSpan().begin(), keys.AsSpan().end()));
    // Key 0 was removed, which leaves 7 as the smallest.
    EXPECT_EQ(keys[0], 7);
    keys.Dispose();
    map.Clear();
    EXPECT_TRUE(map.IsEmpty());
    map.Dispose();
}

TEST(NativeContainersTest, LeakCountersReturnToZeroAfterAGraphWithAThrowingJob) {
    WorkerCountGuard workers(kWriters);
    // Compared with the count at the end, so the test looks only at what it allocates itself.
    const auto before = Engine::NativeAllocator::LiveAllocations();
    {
        NativeArray<float> values(1000, Allocator::TempJob);
        NativeQueue<int> queue(Allocator::TempJob);
        NativeParallelHashMap<int, float> map(1000, Allocator::Persistent);
        NativeList<int> list(Allocator::TempJob);
        struct Fill {
            NativeArray<float> values;
            NativeQueue<int>::ParallelWriter queue;
            void Execute(int i) {
                values[static_cast<std::size_t>(i)] = static_cast<float>(i);
                queue.Enqueue(i);
            }
        };
        struct Fail {
            NativeParallelHashMap<int, float> map;
            void Execute(int i) {
                map.TryAdd(i, 1.0f);
                // Index 600 opens the batch 600 to 607. Other batches may already have run or be
                // running, so nothing is checked about what the map holds.
                if (i == 600) throw std::runtime_error("bad element");
            }
        };
        // Depends on the failed job and is skipped, yet its copies of list and values must still
        // be let go.
        struct NeverRuns {
            NativeList<int> list;
            NativeArray<float> values;
            void Execute() { list.Add(static_cast<int>(values[0])); }
        };
        JobHandle fill = JobScheduler::ScheduleParallelFor(Fill{values, queue.AsParallelWriter()}, 1000, 8);
        JobHandle fail = JobScheduler::ScheduleParallelFor(Fail{map}, 1000, 8, fill);
        JobHandle after = JobScheduler::Schedule(NeverRuns{list, values}, fail);
        // after comes last in the chain, so waiting for it covers every job that uses these
        // containers. The disposals run despite the error and hand it on to Combine.
        const JobHandle disposals[] = {values.Dispose(after), queue.Dispose(after), map.Dispose(after), list.Dispose(after)};
        // The local handle is given up as soon as the disposal is scheduled, whether or not the
        // jobs are done with their copies.
        EXPECT_FALSE(values.IsCreated());
        EXPECT_THROW(JobHandle::Combine(std::span<const JobHandle>(disposals)).Complete(), std::runtime_error);
    }
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(), before);
    EXPECT_EQ(JobScheduler::JobsInFlight(), 0);
}

TEST(NativeContainersTest, ArrayOfJobHandlesCombines) {
    WorkerCountGuard workers(4);
    NativeArray<JobHandle> handles(16, Allocator::TempJob);
    NativeArray<int> out(16, Allocator::TempJob);
    struct Set {
        NativeArray<int> out;
        int index;
        // Storing index + 1 keeps the result of job 0 apart from a slot that is still zero.
        void Execute() { out[static_cast<std::size_t>(index)] = index + 1; }
    };
    for (int i = 0; i < 16; ++i) handles[static_cast<std::size_t>(i)] = JobScheduler::Schedule(Set{out, i});
    JobHandle::Combine(std::span<const JobHandle>(handles.AsSpan())).Complete();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i + 1);
    // The handles can go only after Complete, because Combine reads them straight from this array.
    handles.Dispose();
    out.Dispose();
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(), 0);
}

}  // namespace
