#include "engine/tasks/FrameScheduler.h"

#include <climits>
#include <string>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/Time.h"
#include "engine/tasks/CoroutineFrames.h"

namespace Engine::detail {
namespace {

constexpr int Index(ContinuationPhase phase) { return phase == ContinuationPhase::Update ? 0 : 1; }

FramePhase LoopPhase(ContinuationPhase phase) {
    return phase == ContinuationPhase::Update ? FramePhase::UpdateContinuations : FramePhase::LateContinuations;
}

// Hooks must be in place before any worker can post, so install them when the library loads
// (on the main thread).
[[maybe_unused]] const bool installedAtLoad = (FrameScheduler::Get(), true);

}  // namespace

void RequireMainThread(const char* what) {
    if (!FrameLoop::IsMainThread()) throw InvalidOperation(std::string(what) + " is only allowed on the main thread");
}

FrameScheduler& FrameScheduler::Get() {
    static FrameScheduler* scheduler = new FrameScheduler();  // never destroyed: workers may post late
    return *scheduler;
}

FrameScheduler::FrameScheduler() {
    // First of the frame start: everything posted before this frame began is resumed in it.
    frameStartHook_ = FrameLoop::AddHook(FramePhase::FrameStart, [this] { TakeArrivals(); }, INT_MIN);
    updateHook_ = FrameLoop::AddHook(FramePhase::UpdateContinuations, [this] { Run(ContinuationPhase::Update); },
                                     kContinuationHookOrder);
    lateHook_ = FrameLoop::AddHook(FramePhase::LateContinuations, [this] { Run(ContinuationPhase::LateUpdate); },
                                   kContinuationHookOrder);
    resetSubscription_ = FrameLoop::WorldReset().Subscribe([this] { CancelAll(); });
}

std::int64_t FrameScheduler::NextRun(ContinuationPhase phase) {
    const bool inFrame = FrameLoop::CurrentPhase() != FramePhase::Idle;
    const std::int64_t frame = Time::FrameCount();
    return inFrame && !FrameLoop::HasPhaseBegun(LoopPhase(phase)) ? frame : frame + 1;
}

void FrameScheduler::Enqueue(ContinuationPhase phase, WaitNode& node) {
    waiting_[Index(phase)].push_back(&node);
    if (!FrameLoop::IsLoading()) return;
    if (node.completed) {
        FrameLoop::RequestEarlyFrame();
    } else {
        NoteWaitBegun(node.handle, &node);
    }
}

void FrameScheduler::NoteLoadingWait(std::coroutine_handle<> waiting, const WaitNode* wait) const {
    // A frame made since the resume may sit at the finished one's address: that is a new step.
    const bool polling = waiting == resumedByFrame_.coroutine && wait == resumedByFrame_.wait &&
                         CoroutineFrames::Made() == resumedByFrame_.framesMade;
    if (resumingEndedWait_ > 0 || (resumedByFrame_.coroutine && !polling)) FrameLoop::RequestEarlyFrame();
}

void FrameScheduler::Post(WaitNode& node) {
    {
        std::lock_guard lock(inboxMutex_);
        inbox_.push_back(&node);
    }
    FrameLoop::RequestEarlyFrame();
}

void FrameScheduler::ResumeAfter(std::coroutine_handle<> coroutine, const WaitNode* frameWait) {
    // Outside loading nobody reads what the resume was: early frames are not honoured then.
    if (FrameLoop::IsLoading()) {
        ResumeWhileLoading(coroutine, frameWait);
    } else {
        coroutine.resume();
    }
}

void FrameScheduler::ResumeWhileLoading(std::coroutine_handle<> coroutine, const WaitNode* frameWait) {
    const bool ended = frameWait == nullptr;
    const Resumed outer =
        std::exchange(resumedByFrame_, ended ? Resumed{} : Resumed{coroutine, frameWait, CoroutineFrames::Made()});
    resumingEndedWait_ += ended ? 1 : 0;
    coroutine.resume();  // its wait node may be gone after this
    resumingEndedWait_ -= ended ? 1 : 0;
    resumedByFrame_ = outer;
}

void FrameScheduler::TakeArrivals() {
    std::lock_guard lock(inboxMutex_);
    arrived_.insert(arrived_.end(), inbox_.begin(), inbox_.end());
    inbox_.clear();
}

void FrameScheduler::Run(ContinuationPhase phase) {
    if (phase == ContinuationPhase::Update && !arrived_.empty()) {
        returning_.swap(arrived_);
        for (WaitNode* node : returning_) ResumeAfter(node->handle, nullptr);
        returning_.clear();
    }
    // Waits that begin while this runs land in waiting_ and are checked in a later frame.
    const std::int64_t frame = Time::FrameCount();
    std::vector<WaitNode*>& waiting = waiting_[Index(phase)];
    std::vector<WaitNode*>& running = running_[Index(phase)];
    running.swap(waiting);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
        WaitNode* node = running[i];
        if (node->Due(frame)) {
            ResumeAfter(node->handle, node->Ended() ? nullptr : node);
        } else {
            running[kept++] = node;
        }
    }
    running.resize(kept);
    running.insert(running.end(), waiting.begin(), waiting.end());
    waiting.swap(running);
    running.clear();
}

void FrameScheduler::CancelAll() {
    // Every wait ends as canceled, so each coroutine unwinds through its own handlers and its
    // frame is freed by the usual path. Waits begun by those handlers stay queued.
    std::vector<WaitNode*> all;
    for (auto& queue : waiting_) {
        all.insert(all.end(), queue.begin(), queue.end());
        queue.clear();
    }
    {
        std::lock_guard lock(inboxMutex_);
        all.insert(all.end(), arrived_.begin(), arrived_.end());
        all.insert(all.end(), inbox_.begin(), inbox_.end());
        arrived_.clear();
        inbox_.clear();
    }
    for (WaitNode* node : all) {
        node->canceled = true;
        node->handle.resume();
    }
}

}  // namespace Engine::detail
