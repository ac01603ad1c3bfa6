#include "engine/jobs/JobScheduler.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

namespace Engine {
namespace {

using JobDetail::JobNode;

// Auto batches: enough of them per worker for the load to even out.
constexpr int kAutoBatchesPerWorker = 4;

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
    std::atomic<std::uint32_t> executeGate{0};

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

// True while this thread runs inside the scheduler's arena. oneTBB's own thread index cannot
// tell: a thread outside every explicit arena counts as inside the default one.
thread_local bool insideArena = false;

struct InsideArena {
    bool previous = std::exchange(insideArena, true);
    ~InsideArena() { insideArena = previous; }
};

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
        {
            InsideArena inside;
            if (JobNode* ready = current.PopReady()) Execute(ready);
        }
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
    if (state.arena == nullptr || batches == 1) {
        for (int b = 0; b < batches; ++b) body(context, b * batch, std::min(count, (b + 1) * batch));
        return;
    }
    // The job's record is written before and its results are read after the parallel_for; the
    // two atomics make that ordering explicit instead of leaving it to the pool's internals.
    std::atomic<int> published{0};
    std::atomic<int> finished{0};
    published.store(1, std::memory_order_release);
    struct Done {
        std::atomic<int>& finished;
        ~Done() { finished.fetch_add(1, std::memory_order_release); }
    };
    auto runBatches = [&](const tbb::blocked_range<int>& range) {
        (void)published.load(std::memory_order_acquire);
        Done done{finished};  // also when a batch throws
        for (int b = range.begin(); b < range.end(); ++b) body(context, b * batch, std::min(count, (b + 1) * batch));
    };
    // Isolated: a thread waiting for its batches must not pick up an unrelated job meanwhile.
    // A batch is the smallest unit handed to a thread; the partitioner hands out runs of
    // batches and splits them further only when other threads are idle.
    auto run = [&] { tbb::parallel_for(tbb::blocked_range<int>(0, batches, 1), runBatches, tbb::auto_partitioner()); };
    try {
        if (insideArena) {
            tbb::this_task_arena::isolate(run);
        } else {
            // oneTBB may hand this to one of its own threads when no slot is free; the gate
            // orders that thread's reads of this frame's locals after their writes.
            auto delegate = [&] {
                (void)State().executeGate.load(std::memory_order_acquire);
                InsideArena inside;
                tbb::this_task_arena::isolate(run);
            };
            state.executeGate.fetch_add(1, std::memory_order_release);
            state.arena->execute(delegate);
        }
    } catch (...) {
        (void)finished.load(std::memory_order_acquire);
        throw;
    }
    (void)finished.load(std::memory_order_acquire);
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
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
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
