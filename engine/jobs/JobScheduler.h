#pragma once
// Schedules jobs on a pool of worker threads (oneTBB underneath). A job is a value record with
// `Execute()` (single job) or `Execute(int index)` (parallel-for); the record is copied into the
// scheduler and destroyed once it has run, so whatever containers it holds are released then.
// Parallel-for calls Execute on one shared copy from several threads at once: Execute must only
// write through the containers it holds, at its own index or through parallel writers.
// With 0 workers (inline mode) every job runs at once, on the scheduling thread, indices in
// order; jobs whose outcome depends only on their inputs give bit-identical results either way.
// A thread waiting in Complete runs ready jobs itself meanwhile; a parallel-for still runs on
// at most WorkerCount() threads at once. Graph nodes are pooled, so a steady per-tick chain of
// jobs completed once per tick allocates nothing.
//
//     struct ScaleJob { Engine::NativeArray<float> values; float factor;
//                       void Execute(int i) { values[i] *= factor; } };
//     Engine::JobHandle scaled = Engine::JobScheduler::ScheduleParallelFor(ScaleJob{values, 2}, n, 64);
//     Engine::JobHandle summed = Engine::JobScheduler::Schedule(SumJob{values, total}, scaled);
//     summed.Complete();
//
// A job that throws is completed and its exception is carried to Complete; jobs that depend on
// it are skipped (they complete with the same exception), except clean-up jobs, which still run.
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "engine/jobs/JobHandle.h"

namespace Engine {

class JobScheduler {
public:
    static constexpr int kMaxWorkers = 256;

    /// Worker threads; 0 selects inline mode. Waits for the jobs in flight to finish first.
    /// Throws std::invalid_argument outside 0..kMaxWorkers.
    static void SetWorkerCount(int workers);
    static int WorkerCount();
    /// Jobs scheduled and not yet finished (join nodes included).
    static int JobsInFlight();

    /// Runs job.Execute() (or job()) after dependsOn.
    template <typename Job>
    static JobHandle Schedule(Job job, const JobHandle& dependsOn = {}) {
        JobDetail::JobNode* node = NewNode();
        node->Emplace(std::move(job));
        node->run = [](JobDetail::JobNode& n) { InvokeSingle(n.Payload<Job>()); };
        return Submit(node, std::span<const JobHandle>(&dependsOn, 1));
    }

    /// Runs job.Execute(i) (or job(i)) for every i in [0, count), in batches of `batch` indices
    /// (0: the scheduler picks). count 0 is legal; a negative count or batch throws
    /// std::invalid_argument.
    template <typename Job>
    static JobHandle ScheduleParallelFor(Job job, int count, int batch, const JobHandle& dependsOn = {}) {
        CheckCountAndBatch(count, batch);
        JobDetail::JobNode* node = NewNode();
        node->Emplace(std::move(job));
        node->count = count;
        node->batch = batch;
        node->run = [](JobDetail::JobNode& n) {
            ForEachBatch(n.count, n.batch, n.payload, [](void* job, int begin, int end) {
                Job& j = *static_cast<Job*>(job);
                for (int i = begin; i < end; ++i) InvokeIndex(j, i);
            });
        };
        return Submit(node, std::span<const JobHandle>(&dependsOn, 1));
    }

    /// Runs fn() after dependsOn even when something there threw, and completes with that
    /// exception: for freeing what the jobs before it used.
    template <typename Fn>
    static JobHandle ScheduleCleanup(Fn fn, const JobHandle& dependsOn) {
        JobDetail::JobNode* node = NewNode();
        node->Emplace(std::move(fn));
        node->runsAfterFailure = true;
        node->run = [](JobDetail::JobNode& n) { n.Payload<Fn>()(); };
        return Submit(node, std::span<const JobHandle>(&dependsOn, 1));
    }

    /// Splits [0, count) into batches and runs body(context, begin, end) for each, on the calling
    /// thread and up to WorkerCount() - 1 workers (in order on the calling thread in inline
    /// mode); once no batch is left to take, the caller sleeps until the last one has finished.
    /// The first exception thrown by a batch is rethrown after all have stopped; batches not yet
    /// started are then skipped. For job kinds built on top of the parallel-for; call it from
    /// inside a running job.
    using BatchBody = void (*)(void* context, int begin, int end);
    static void ForEachBatch(int count, int batch, void* context, BatchBody body);

    /// Throws std::invalid_argument for a negative count or batch.
    static void CheckCountAndBatch(int count, int batch);

private:
    friend class JobHandle;

    template <typename Job>
    static void InvokeSingle(Job& job) {
        if constexpr (requires { job.Execute(); }) {
            job.Execute();
        } else {
            job();
        }
    }
    template <typename Job>
    static void InvokeIndex(Job& job, int index) {
        if constexpr (requires { job.Execute(index); }) {
            job.Execute(index);
        } else {
            job(index);
        }
    }

    /// A pooled node holding two references: the returned handle's and the scheduler's.
    static JobDetail::JobNode* NewNode();
    /// Wires node after every handle in dependsOn and starts it once they have finished.
    static JobHandle Submit(JobDetail::JobNode* node, std::span<const JobHandle> dependsOn);
    /// Runs ready jobs on the calling thread until node has completed, then sleeps for it.
    static void WaitFor(JobDetail::JobNode* node);
};

}  // namespace Engine
