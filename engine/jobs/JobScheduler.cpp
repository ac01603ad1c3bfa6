#include "engine/jobs/JobScheduler.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

namespace Engine {
namespace {

using JobDetail::JobNode;

// Auto batches: enough of them per worker for the load to even out.
constexpr int kAutoBatchesPerWorker = 4;
// Runs of batches claimed at once: enough claims per thread for the load to even out, few
// enough that the shared counter stays cold.
constexpr int kClaimsPerThread = 8;

struct SchedulerState {
    std::mutex configure;  // SetWorkerCount against itself
    int workers = 0;
    // The global control lets the arena have as many workers as asked for, also on a machine
    // with fewer cores (tests rely on 8 workers really existing).
    std::unique_ptr<tbb::global_control> control;
    std::unique_ptr<tbb::task_arena> arena;  // null in inline mode
    std::atomic<int> inFlight{0};
    // Threads inside a call on the arena outside any job (handing a ready job over), and pool
    // tasks not yet run. The arena is replaced only when these and inFlight are all 0: a pool
    // task left in an old arena would otherwise run a later job on the old arena's threads.
    std::atomic<int> usingArena{0};
    std::atomic<int> poolTasks{0};

    bool Idle() const {
        return inFlight.load(std::memory_order_acquire) == 0 && usingArena.load(std::memory_order_acquire) == 0 &&
               poolTasks.load(std::memory_order_acquire) == 0;
    }
    // Ready nodes, first in first out. Every node pushed comes with one pool task that pops one
    // node, so there are never fewer pool tasks than queued nodes; a thread waiting in Complete
    // pops nodes too, and the pool tasks that then find the queue empty simply end.
    std::mutex readyLock;
    JobNode* readyHead = nullptr;
    JobNode* readyTail = nullptr;

    void PushReady(JobNode* node) {
        std::lock_guard guard(readyLock);
        node->nextReady = nullptr;
        if (readyTail != nullptr) {
            readyTail->nextReady = node;
        } else {
            readyHead = node;
        }
        readyTail = node;
    }
    JobNode* PopReady() {
        std::lock_guard guard(readyLock);
        JobNode* node = readyHead;
        if (node == nullptr) return nullptr;
        readyHead = node->nextReady;
        if (readyHead == nullptr) readyTail = nullptr;
        return node;
    }

    void Configure(int count) {
        arena.reset();
        control.reset();
        workers = count;
        if (count == 0) return;
        const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        control = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                        static_cast<std::size_t>(std::max(count + 1, hardware)));
        // No slot is reserved for the main thread: the workers do the work, and a thread waiting
        // in Complete helps with ready jobs (joining the arena only for a parallel-for).
        arena = std::make_unique<tbb::task_arena>(count, 0);
        arena->initialize();
    }
};

int DefaultWorkers() {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(hardware - 1, 0, JobScheduler::kMaxWorkers);
}

SchedulerState& State() {
    // Never destroyed: worker threads may still be finishing their last node at exit.
    static SchedulerState* state = [] {
        auto* s = new SchedulerState();
        s->Configure(DefaultWorkers());
        return s;
    }();
    return *state;
}

void Ready(JobNode* node);

void Finish(JobNode* node) {
    node->DestroyPayload();
    std::exception_ptr error;
    {
        std::lock_guard guard(node->lock);
        node->finished = true;
        error = node->error;
    }
    // Once finished is set nobody adds successors, so the list is read without the lock.
    if (error) {
        for (JobNode* successor : node->successors) {
            std::lock_guard guard(successor->lock);
            if (!successor->error) successor->error = error;
        }
    }
    // This node counts as completed before any successor can start, so a finished join also
    // shows every job it joined as completed.
    State().inFlight.fetch_sub(1, std::memory_order_acq_rel);
    node->completed.store(1, std::memory_order_release);
    node->completed.notify_all();
    for (JobNode* successor : node->successors) {
        if (successor->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Ready(successor);
    }
    node->successors.clear();
    JobDetail::Release(node);  // the scheduler's reference
}

void Execute(JobNode* node) {
    // Pairs with the release of the last pending count: everything written before the node
    // became ready is visible here, whichever thread oneTBB picked.
    (void)node->pending.load(std::memory_order_acquire);
    // All dependencies have finished, so the error slot only changes below.
    if (node->run != nullptr && (!node->error || node->runsAfterFailure)) {
        try {
            node->run(*node);
        } catch (...) {
            std::lock_guard guard(node->lock);
            if (!node->error) node->error = std::current_exception();
        }
    }
    Finish(node);
}

void Ready(JobNode* node) {
    SchedulerState& state = State();
    if (state.arena == nullptr) {
        Execute(node);
        return;
    }
    // Once pushed, the node may be run and finished by a waiting thread before enqueue returns.
    state.usingArena.fetch_add(1, std::memory_order_acq_rel);
    state.poolTasks.fetch_add(1, std::memory_order_acq_rel);
    state.PushReady(node);
    state.arena->enqueue([] {
        SchedulerState& current = State();
        if (JobNode* ready = current.PopReady()) Execute(ready);
        current.poolTasks.fetch_sub(1, std::memory_order_acq_rel);
    });
    state.usingArena.fetch_sub(1, std::memory_order_acq_rel);
}

/// Makes node wait for dependency; takes over a dependency's error when it has already finished.
void AddDependency(JobNode* node, JobNode* dependency) {
    std::lock_guard guard(dependency->lock);
    if (dependency->finished) {
        if (dependency->error) {
            // Another dependency, already wired, may be finishing and writing it too.
            std::lock_guard nodeGuard(node->lock);
            if (!node->error) node->error = dependency->error;
        }
        return;
    }
    node->pending.fetch_add(1, std::memory_order_relaxed);
    dependency->successors.push_back(node);
}

// One parallel-for in flight: threads claim runs of batches from a shared counter, and the
// calling thread, once nothing is left to claim, sleeps until the last batch has finished, so no
// thread spins or yields while another runs a batch. Records are pooled and reference-counted,
// because a helper may start only after the parallel-for has returned.
struct BatchRun {
    std::atomic<int> refs{0};
    std::atomic<int> next{0};
    std::atomic<std::uint32_t> finished{0};
    std::atomic<bool> failed{false};
    int count = 0;
    int batch = 0;
    int batches = 0;
    int claim = 1;
    void* context = nullptr;
    JobScheduler::BatchBody body = nullptr;
    JobDetail::SpinLock lock;
    std::exception_ptr error;  // under lock until every batch has finished
    BatchRun* nextFree = nullptr;

    void Start(int n, int size, int total, int perClaim, void* ctx, JobScheduler::BatchBody fn) {
        count = n;
        batch = size;
        batches = total;
        claim = perClaim;
        context = ctx;
        body = fn;
        failed.store(false, std::memory_order_relaxed);
        finished.store(0, std::memory_order_relaxed);
        next.store(0, std::memory_order_release);
    }

    void RunBatches() {
        for (;;) {
            const int first = next.fetch_add(claim, std::memory_order_acq_rel);
            if (first >= batches) return;
            const int last = std::min(batches, first + claim);
            for (int b = first; b < last; ++b) RunOne(b);
            const auto done = static_cast<std::uint32_t>(last - first);
            if (finished.fetch_add(done, std::memory_order_acq_rel) + done == static_cast<std::uint32_t>(batches)) {
                finished.notify_all();
            }
        }
    }

    void RunOne(int b) {
        if (failed.load(std::memory_order_relaxed)) return;  // the rest is skipped after a throw
        try {
            body(context, b * batch, std::min(count, (b + 1) * batch));
        } catch (...) {
            std::lock_guard guard(lock);
            if (!error) error = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
    }

    void AwaitAll() {
        const auto total = static_cast<std::uint32_t>(batches);
        constexpr int kSpinsBeforeSleep = 2000;
        for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
            if (finished.load(std::memory_order_acquire) == total) return;
            CpuRelax();
        }
        for (std::uint32_t seen; (seen = finished.load(std::memory_order_acquire)) != total;) {
            finished.wait(seen, std::memory_order_acquire);
        }
    }
};

struct BatchRunPool {
    std::mutex mutex;
    BatchRun* free = nullptr;
};

BatchRunPool& RunPool() {
    static BatchRunPool* pool = new BatchRunPool();  // never destroyed: helpers may end at exit
    return *pool;
}

BatchRun* AcquireRun() {
    BatchRunPool& pool = RunPool();
    BatchRun* run = nullptr;
    {
        std::lock_guard guard(pool.mutex);
        run = pool.free;
        if (run != nullptr) pool.free = run->nextFree;
    }
    if (run == nullptr) run = new BatchRun();  // kept for the life of the process
    run->refs.store(1, std::memory_order_relaxed);
    return run;
}

void ReleaseRun(BatchRun* run) noexcept {
    if (run->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    run->context = nullptr;
    run->body = nullptr;
    BatchRunPool& pool = RunPool();
    std::lock_guard guard(pool.mutex);
    run->nextFree = pool.free;
    pool.free = run;
}

}  // namespace

void JobScheduler::SetWorkerCount(int workers) {
    if (workers < 0 || workers > kMaxWorkers) {
        throw std::invalid_argument("worker count must be between 0 and " + std::to_string(kMaxWorkers) +
                                    ", got " + std::to_string(workers));
    }
    SchedulerState& state = State();
    std::lock_guard guard(state.configure);
    // Jobs and pool tasks hold on to the arena until they end; a finished graph lets go within
    // microseconds.
    while (!state.Idle()) std::this_thread::yield();
    if (workers != state.workers) state.Configure(workers);
}

int JobScheduler::WorkerCount() { return State().workers; }

int JobScheduler::JobsInFlight() { return State().inFlight.load(std::memory_order_acquire); }

void JobScheduler::CheckCountAndBatch(int count, int batch) {
    if (count < 0) throw std::invalid_argument("job count must not be negative, got " + std::to_string(count));
    if (batch < 0) throw std::invalid_argument("job batch size must not be negative, got " + std::to_string(batch));
}

void JobScheduler::ForEachBatch(int count, int batch, void* context, BatchBody body) {
    if (count <= 0) return;
    SchedulerState& state = State();
    if (batch == 0) batch = std::max(1, count / std::max(1, state.workers * kAutoBatchesPerWorker));
    const int batches = count / batch + (count % batch != 0 ? 1 : 0);
    const int helpers = std::min(batches, state.workers) - 1;
    if (state.arena == nullptr || helpers <= 0) {
        for (int b = 0; b < batches; ++b) body(context, b * batch, std::min(count, (b + 1) * batch));
        return;
    }
    BatchRun* run = AcquireRun();
    run->Start(count, batch, batches, std::max(1, batches / ((helpers + 1) * kClaimsPerThread)), context, body);
    // The calling thread counts as one of the threads, so a parallel-for stays within the
    // worker count; helpers that start after every batch is taken just let go of the record.
    state.usingArena.fetch_add(1, std::memory_order_acq_rel);
    for (int h = 0; h < helpers; ++h) {
        run->refs.fetch_add(1, std::memory_order_relaxed);
        state.poolTasks.fetch_add(1, std::memory_order_acq_rel);
        state.arena->enqueue([run] {
            run->RunBatches();
            ReleaseRun(run);
            State().poolTasks.fetch_sub(1, std::memory_order_acq_rel);
        });
    }
    state.usingArena.fetch_sub(1, std::memory_order_acq_rel);
    run->RunBatches();
    run->AwaitAll();
    std::exception_ptr error = std::move(run->error);
    ReleaseRun(run);
    if (error) std::rethrow_exception(error);
}

void JobScheduler::WaitFor(JobDetail::JobNode* node) {
    SchedulerState& state = State();
    constexpr int kIdleSpinsBeforeSleep = 2000;
    int idle = 0;
    while (node->completed.load(std::memory_order_acquire) == 0) {
        if (JobNode* ready = state.PopReady()) {
            Execute(ready);
            idle = 0;
            continue;
        }
        if (++idle < kIdleSpinsBeforeSleep) {
            CpuRelax();
            continue;
        }
        // Nothing left to help with: the rest is running on the workers.
        node->completed.wait(0, std::memory_order_acquire);
    }
}

JobDetail::JobNode* JobScheduler::NewNode() {
    JobNode* node = JobDetail::AcquireNode();
    JobDetail::AddRef(node);  // one for the handle, one for the scheduler
    return node;
}

JobHandle JobScheduler::Submit(JobDetail::JobNode* node, std::span<const JobHandle> dependsOn) {
    JobHandle handle(node);
    State().inFlight.fetch_add(1, std::memory_order_acq_rel);
    node->pending.store(1, std::memory_order_relaxed);  // held until every dependency is wired
    for (const JobHandle& dependency : dependsOn) {
        if (dependency.node_ != nullptr) AddDependency(node, dependency.node_);
    }
    if (node->pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Ready(node);
    return handle;
}

}  // namespace Engine
