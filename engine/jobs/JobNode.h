#pragma once
// Internal to the scheduler: one node of the job graph. Nodes are pooled and reference-counted
// (handles and the scheduler each hold a reference), so a steady stream of jobs allocates
// nothing once the pool and the successor lists have grown to the working size.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/CpuRelax.h"

namespace Engine::JobDetail {

/// Guards a node's successor list and error; held for a few instructions only.
class SpinLock {
public:
    void lock() noexcept {
        while (flag_.exchange(true, std::memory_order_acquire)) {
            while (flag_.load(std::memory_order_relaxed)) CpuRelax();
        }
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> flag_{false};
};

struct JobNode {
    static constexpr std::size_t kInlineBytes = 192;  ///< job records up to this size need no heap

    using RunFn = void (*)(JobNode&);
    using DestroyFn = void (*)(void* payload);

    std::atomic<std::int32_t> refs{0};
    /// Unfinished dependencies plus one held while the node is being wired up.
    std::atomic<std::int32_t> pending{0};
    /// 0 while pending or running, 1 once completed; waited on with atomic wait.
    std::atomic<std::uint32_t> completed{0};
    SpinLock lock;
    bool finished = false;           // under lock: successors may no longer be added
    std::vector<JobNode*> successors;  // under lock; keeps its capacity across reuse
    std::exception_ptr error;        // under lock until completed, then read-only
    bool runsAfterFailure = false;   // clean-up work (disposal) runs even when a dependency threw

    RunFn run = nullptr;  // null: a pure join node
    DestroyFn destroy = nullptr;
    void* payload = nullptr;
    std::int32_t count = 0;  // parallel-for: number of indices
    std::int32_t batch = 0;  // parallel-for: indices per batch
    JobNode* nextFree = nullptr;   // in the pool
    JobNode* nextReady = nullptr;  // in the scheduler's ready queue
    alignas(std::max_align_t) unsigned char storage[kInlineBytes];

    template <typename Job>
    Job& Payload() {
        return *static_cast<Job*>(payload);
    }

    /// Copies the job record into the node (inline when it fits).
    template <typename Job>
    void Emplace(Job&& job) {
        using J = std::decay_t<Job>;
        if constexpr (sizeof(J) <= kInlineBytes && alignof(J) <= alignof(std::max_align_t)) {
            payload = new (storage) J(std::forward<Job>(job));
            destroy = [](void* p) { static_cast<J*>(p)->~J(); };
        } else {
            payload = new J(std::forward<Job>(job));
            destroy = [](void* p) { delete static_cast<J*>(p); };
        }
    }

    void DestroyPayload() noexcept {
        if (destroy != nullptr) destroy(payload);
        destroy = nullptr;
        payload = nullptr;
    }
};

/// Takes a node from the pool with one reference (the caller's).
JobNode* AcquireNode();
void AddRef(JobNode* node) noexcept;
void Release(JobNode* node) noexcept;

}  // namespace Engine::JobDetail
