#pragma once
// A handle to a scheduled job (or to a join of several). The default handle is already complete;
// copying one is a single atomic increment. Complete waits for the job and everything it
// depends on, then rethrows the first exception thrown anywhere in that part of the graph.
//
//     Engine::JobHandle read = Engine::JobScheduler::ScheduleParallelFor(readJob, count, 16);
//     Engine::JobHandle fade = Engine::JobScheduler::ScheduleParallelFor(fadeJob, fading, 16);
//     Engine::JobHandle move = Engine::JobScheduler::Schedule(moveJob, read);
//     Engine::JobHandle all = Engine::JobHandle::Combine(move, fade);
//     all.Complete();                                  // once per tick; throws what a job threw
#include <span>
#include <utility>

#include "engine/jobs/JobNode.h"

namespace Engine {

class JobHandle {
public:
    JobHandle() = default;
    JobHandle(const JobHandle& other) noexcept : node_(other.node_) {
        if (node_ != nullptr) JobDetail::AddRef(node_);
    }
    JobHandle(JobHandle&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    JobHandle& operator=(const JobHandle& other) noexcept {
        JobHandle copy(other);
        std::swap(node_, copy.node_);
        return *this;
    }
    JobHandle& operator=(JobHandle&& other) noexcept {
        JobHandle moved(std::move(other));
        std::swap(node_, moved.node_);
        return *this;
    }
    ~JobHandle() {
        if (node_ != nullptr) JobDetail::Release(node_);
    }

    /// True when the job and all its dependencies have finished (or threw).
    bool IsCompleted() const noexcept;
    /// Waits for completion; rethrows the first exception of the job or its dependencies.
    /// Every job of that part of the graph has stopped running when it returns or throws.
    void Complete() const;

    /// A handle that completes when both have completed.
    static JobHandle Combine(const JobHandle& a, const JobHandle& b);
    /// A handle that completes when all have completed; an empty span gives a complete handle.
    static JobHandle Combine(std::span<const JobHandle> handles);

    bool operator==(const JobHandle& other) const noexcept { return node_ == other.node_; }

private:
    friend class JobScheduler;
    /// Adopts the caller's reference.
    explicit JobHandle(JobDetail::JobNode* node) noexcept : node_(node) {}

    JobDetail::JobNode* node_ = nullptr;
};

}  // namespace Engine
