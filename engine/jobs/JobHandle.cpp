/*
 * Implements waiting on and joining jobs through their shared nodes, where a null node counts as
 * complete.
 */
#include "engine/jobs/JobHandle.h"

#include "engine/jobs/JobScheduler.h"

namespace Engine {
bool JobHandle::IsCompleted() const noexcept {
    return node_ == nullptr || node_->completed.load(std::memory_order_acquire) != 0;
}

void JobHandle::Complete() const {
    if (node_ == nullptr) return;
    JobScheduler::WaitFor(node_);
    // WaitFor has seen completed set, after which error no longer changes and needs no lock.
    if (node_->error) std::rethrow_exception(node_->error);
}

JobHandle JobHandle::Combine(const JobHandle& a, const JobHandle& b) {
    const JobHandle both[] = {a, b};
    return Combine(std::span<const JobHandle>(both));
}

JobHandle JobHandle::Combine(std::span<const JobHandle> handles) {
    // Joining nothing, or one real handle, needs no node.
    const JobHandle* only = nullptr;
    int real = 0;
    for (const JobHandle& handle : handles) {
        if (handle.node_ == nullptr) continue;
        only = &handle;
        ++real;
    }
    if (real == 0) return {};
    if (real == 1) return *only;
    // The new node has no run function, so it only waits; null handles in the span are skipped.
    return JobScheduler::Submit(JobScheduler::NewNode(), handles);
}

}  // namespace Engine
