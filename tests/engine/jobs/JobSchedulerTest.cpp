#include "engine/jobs/JobScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/jobs/JobsFixture.h"

namespace {

using Engine::JobHandle;
using Engine::JobScheduler;
using JobsTest::JobsModes;
using JobsTest::WorkerCountGuard;

// Unrelated jobs may append at the same moment, hence the lock. The pointers aren't owned, so the
// vector and the mutex must outlive the job.
struct Marker {
    std::vector<int>* order;
    std::mutex* mutex;
    int id;
    void Execute() {
        std::lock_guard guard(*mutex);
        order->push_back(id);
    }
};

// Counting rather than setting a flag lets an index that ran twice show up as 2, and the atomic
// keeps even that case free of a data race.
struct CountIndices {
    std::vector<std::atomic<int>>* hits;
    void Execute(int index) { (*hits)[static_cast<std::size_t>(index)].fetch_add(1); }
};

TEST(JobSchedulerTest, DefaultHandleIsCompleteAndCombinesToComplete) {
    JobHandle none;
    EXPECT_TRUE(none.IsCompleted());
    EXPECT_NO_THROW(none.Complete());
    EXPECT_TRUE(JobHandle::Combine(none, none).IsCompleted());
    EXPECT_TRUE(JobHandle::Combine(std::span<const JobHandle>()).IsCompleted());
}

TEST(JobSchedulerTest, BadCountsAndWorkerCountsAreClearErrors) {
    struct Nothing {
        void Execute(int) {}
    };
    struct Case {
        const char* name;
        int count;
        int batch;
    };
    // A batch of 0 isn't listed because it is valid: it leaves the size to the scheduler.
    for (const Case& c : {Case{"negative count", -1, 1}, Case{"negative batch", 4, -2}, Case{"both", -3, -3}}) {
        EXPECT_THROW(JobScheduler::ScheduleParallelFor(Nothing{}, c.count, c.batch), std::invalid_argument) << c.name;
    }
    EXPECT_THROW(JobScheduler::SetWorkerCount(-1), std::invalid_argument);
    EXPECT_THROW(JobScheduler::SetWorkerCount(JobScheduler::kMaxWorkers + 1), std::invalid_argument);
}

TEST_P(JobsModes, ParallelForRunsEveryIndexOnceForEveryBatchSize) {
    struct Case {
        const char* name;
        int count;
        int batch;
    };
    // 1000 in batches of 7 leaves a last batch of 6, which catches a range that is rounded up or
    // cut short. With a count of 0 there is no element to touch, and Complete still has to return.
    for (const Case& c : {Case{"empty", 0, 4}, Case{"one", 1, 1}, Case{"uneven batches", 1000, 7},
                          Case{"batch larger than count", 5, 64}, Case{"scheduler picks", 777, 0}}) {
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(c.count));
        JobScheduler::ScheduleParallelFor(CountIndices{&hits}, c.count, c.batch).Complete();
        for (int i = 0; i < c.count; ++i) ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1) << c.name << " at " << i;
    }
}

TEST_P(JobsModes, DependenciesOrderAChainAndCombineWaitsForAll) {
    std::vector<int> order;
    std::mutex mutex;
    JobHandle a = JobScheduler::Schedule(Marker{&order, &mutex, 1});
    JobHandle b = JobScheduler::Schedule(Marker{&order, &mutex, 2}, a);
    JobHandle c = JobScheduler::Schedule(Marker{&order, &mutex, 3}, b);
    JobHandle side = JobScheduler::Schedule(Marker{&order, &mutex, 9});
    const JobHandle both[] = {c, side};
    // Waiting for c covers a and b through the chain; side has no link to it and must be named.
    JobHandle all = JobHandle::Combine(std::span<const JobHandle>(both));
    all.Complete();
    EXPECT_TRUE(a.IsCompleted() && b.IsCompleted() && c.IsCompleted() && side.IsCompleted());
    ASSERT_EQ(order.size(), 4u);
    std::vector<int> chain;
    // side may land anywhere among the others, so 9 is left out and only the order of 1, 2, 3 is
    // checked.
    for (int id : order) {
        if (id != 9) chain.push_back(id);
    }
    EXPECT_EQ(chain, (std::vector<int>{1, 2, 3}));
}

TEST_P(JobsModes, ThrowingJobCompletesSkipsDependentsAndCarriesItsException) {
    std::vector<int> order;
    std::mutex mutex;
    std::atomic<bool> cleaned{false};
    // Even inline, where no worker is involved, Schedule must not throw: the exception is kept
    // with the handle until Complete.
    JobHandle bad = JobScheduler::Schedule([] { throw std::runtime_error("job failed"); });
    JobHandle after = JobScheduler::Schedule(Marker{&order, &mutex, 2}, bad);
    // Unlike after, a cleanup job runs even though its dependency failed. It still passes the
    // error on, which is how the exception gets from bad through after and cleanup to all.
    JobHandle cleanup = JobScheduler::ScheduleCleanup([&cleaned] { cleaned = true; }, after);
    JobHandle independent = JobScheduler::Schedule(Marker{&order, &mutex, 7});
    JobHandle all = JobHandle::Combine(cleanup, independent);

    try {
        all.Complete();
        FAIL() << "Complete did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job failed");
    }
    EXPECT_TRUE(bad.IsCompleted() && after.IsCompleted() && cleanup.IsCompleted());
    // Rethrowing doesn't use the error up: a second Complete in the failed chain throws again,
    // while a job outside the chain is unaffected.
    EXPECT_THROW(after.Complete(), std::runtime_error);
    EXPECT_NO_THROW(independent.Complete());
    EXPECT_TRUE(cleaned);
    EXPECT_EQ(order, std::vector<int>{7});  // the dependent of the failed job never ran

    // A job scheduled after the failed one has finished takes the error over as well.
    EXPECT_THROW(JobScheduler::Schedule(Marker{&order, &mutex, 3}, bad).Complete(), std::runtime_error);
    EXPECT_EQ(order, std::vector<int>{7});
}

TEST_P(JobsModes, ParallelForExceptionReachesComplete) {
    struct ThrowAt {
        int at;
        void Execute(int index) {
            if (index == at) throw std::out_of_range("index " + std::to_string(index));
        }
    };
    // With batches of 16, index 500 sits inside the batch 496 to 511, so the throw comes partway
    // through a batch.
    EXPECT_THROW(JobScheduler::ScheduleParallelFor(ThrowAt{500}, 1000, 16).Complete(), std::out_of_range);
    // A failed job must still be counted as finished, or this would stay above 0.
    EXPECT_EQ(JobScheduler::JobsInFlight(), 0);
}

// Parallel-fors started from many jobs at once, and from inside each other's batches: every
// thread that runs out of batches to claim sleeps on its own run only, so all of them finish,
// each index once, and a parallel-for run after a throwing one is whole again.
TEST_P(JobsModes, ConcurrentAndNestedParallelForsRunEveryIndexOnce) {
    constexpr int kJobs = 24;
    constexpr int kOuter = 40;
    constexpr int kInner = 50;
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(kJobs * kOuter * kInner));
    struct Inner {
        std::atomic<int>* slots;
        void Execute(int index) { slots[index].fetch_add(1); }
    };
    struct Outer {
        std::atomic<int>* slots;
        static void Body(void* context, int begin, int end) {
            auto* slots = static_cast<std::atomic<int>*>(context);
            for (int i = begin; i < end; ++i) {
                JobScheduler::ForEachBatch(kInner, 3, slots + i * kInner, [](void* c, int b, int e) {
                    for (int k = b; k < e; ++k) static_cast<std::atomic<int>*>(c)[k].fetch_add(1);
                });
            }
        }
        void Execute() { JobScheduler::ForEachBatch(kOuter, 1, slots, &Body); }
    };
    std::vector<JobHandle> handles;
    for (int j = 0; j < kJobs; ++j) handles.push_back(JobScheduler::Schedule(Outer{&hits[static_cast<std::size_t>(j * kOuter * kInner)]}));
    JobHandle::Combine(handles).Complete();
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;

    struct ThrowFirst {
        void Execute(int index) {
            if (index == 0) throw std::runtime_error("first");
        }
    };
    EXPECT_THROW(JobScheduler::ScheduleParallelFor(ThrowFirst{}, 1000, 1).Complete(), std::runtime_error);
    for (auto& hit : hits) hit.store(0);
    JobScheduler::ScheduleParallelFor(Inner{hits.data()}, static_cast<int>(hits.size()), 7).Complete();
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i;
    EXPECT_EQ(JobScheduler::JobsInFlight(), 0);
}

// The record is 512 bytes of words plus a pointer. The words hold 0 to 63, which add up to 2016,
// so a record cut short would give a smaller sum.
TEST_P(JobsModes, LargeJobRecordsAreCarriedWhole) {
    struct Big {
        std::array<std::uint64_t, 64> words{};
        std::uint64_t* sum;
        void Execute() {
            for (std::uint64_t w : words) *sum += w;
        }
    };
    std::uint64_t sum = 0;
    Big big{{}, &sum};
    for (std::size_t i = 0; i < big.words.size(); ++i) big.words[i] = i;
    JobScheduler::Schedule(big).Complete();
    EXPECT_EQ(sum, 63u * 64u / 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, JobsModes, ::testing::Values(0, 8), JobsTest::ModeName);

// The waiting thread helps, but a parallel-for never runs on more threads than the worker count.
TEST(JobSchedulerTest, ParallelForStaysWithinTheWorkerCount) {
    for (int workers : {1, 3}) {
        WorkerCountGuard guard(workers);
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        auto body = [&](int) {
            const int now = ++running;
            // Raises most to now without a lock. A failed exchange reloads seen, so the loop ends
            // once this value is stored or another thread has stored one at least as large: with
            // now at 2 and seen reloaded as 3, it stops.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Keeps calls overlapping long enough for one thread too many to be counted.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            --running;
        };
        JobScheduler::ScheduleParallelFor(body, 64, 1).Complete();
        EXPECT_LE(most.load(), workers) << workers << " workers";
        EXPECT_GE(most.load(), 1);
    }
}

// Each job releases the other's gate and then waits for its own: both finish only when they
// run at the same time. The wait is bounded so a scheduler that serialises them fails, not hangs.
TEST(JobSchedulerTest, IndependentBranchesRunAtTheSameTime) {
    // Both jobs block while they wait, so each needs a thread of its own; run inline, the first
    // would wait before the second was even scheduled.
    WorkerCountGuard workers(8);
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    // The other gate's lock is released before this job takes its own, so the two never hold one
    // lock while waiting for the next. The predicate covers a gate that was opened before the wait
    // began.
    struct Meet {
        Gate* mine;
        Gate* other;
        bool* met;
        void Execute() {
            {
                std::lock_guard guard(other->mutex);
                other->open = true;
            }
            other->changed.notify_all();
            std::unique_lock lock(mine->mutex);
            *met = mine->changed.wait_for(lock, std::chrono::seconds(20), [this] { return mine->open; });
        }
    };
    Gate a, b;
    bool metA = false, metB = false;
    JobHandle first = JobScheduler::Schedule(Meet{&a, &b, &metA});
    JobHandle second = JobScheduler::Schedule(Meet{&b, &a, &metB});
    JobHandle::Combine(first, second).Complete();
    EXPECT_TRUE(metA);
    EXPECT_TRUE(metB);
}

}  // namespace
