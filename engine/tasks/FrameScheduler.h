#pragma once
// Internal: the queues where suspended tasks wait for the frame loop, and the inbox through
// which worker threads hand coroutines back to the main thread. Awaiters embed a WaitNode, so
// waiting costs no allocation. Use the public waits (TaskWaits.h) and TaskCompletionSource.
//
//     node.handle = coroutine; node.notBefore = FrameScheduler::NextRun(ContinuationPhase::Update);
//     detail::FrameScheduler::Get().Enqueue(ContinuationPhase::Update, node);   // main thread
//     detail::FrameScheduler::Get().Post(node);                                 // any thread
#include <coroutine>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/FrameLoop.h"
#include "engine/tasks/CancellationToken.h"
#include "engine/tasks/ContinuationPhase.h"

namespace Engine::detail {

/// Throws InvalidOperation naming what when called off the main thread.
void RequireMainThread(const char* what);

/// One suspended coroutine and the condition that ends its wait.
struct WaitNode {
    /// True when the wait is over; called at most once a frame, from notBefore on.
    using Poll = bool (*)(WaitNode&);

    std::coroutine_handle<> handle;
    Poll poll = nullptr;  ///< none: over at the first check from notBefore on
    std::int64_t notBefore = 0;
    CancellationToken token;
    std::exception_ptr error;
    bool canceled = false;
    bool completed = false;  ///< over already (a completion source was completed): waits for its phase only

    /// Marks the node canceled when its token is; true then.
    bool CheckCanceled() {
        if (token.IsCancellationRequested()) canceled = true;
        return canceled;
    }
    /// Over on a condition rather than on the frame count (see FrameScheduler::ResumeAfter).
    bool Ended() const { return poll != nullptr || canceled || completed; }
    /// Whether to resume now, in frame. A throwing poll ends the wait with its exception.
    bool Due(std::int64_t frame) {
        if (CheckCanceled()) return true;
        if (frame < notBefore) return false;
        if (poll == nullptr) return true;
        try {
            return poll(*this);
        } catch (...) {
            error = std::current_exception();
            return true;
        }
    }
    /// In await_resume: the outcome of the wait.
    void Rethrow() const {
        if (canceled) throw OperationCanceled();
        if (error) std::rethrow_exception(error);
    }
};

class FrameScheduler {
public:
    /// Hook orders inside FramePhase::UpdateContinuations: task continuations, then routines.
    static constexpr int kContinuationHookOrder = 0;
    static constexpr int kRoutineHookOrder = 100;

    static FrameScheduler& Get();

    /// The first frame whose run of phase has not begun yet.
    static std::int64_t NextRun(ContinuationPhase phase);

    /// Main thread. Resumes node in phase's continuation run of the first frame, from
    /// node.notBefore on, whose check finds it due; checked once per run, in order of arrival.
    void Enqueue(ContinuationPhase phase, WaitNode& node);
    /// Any thread. Resumes node on the main thread in the update phase of a frame that begins
    /// after this call; while loading, that frame is requested early.
    void Post(WaitNode& node);

    /// Resumes a waiting coroutine: frameWait is the wait that ended on the frame count (a next
    /// frame, a yield), null when the wait ended on a condition (an operation done, a delay
    /// over, a hand-back).
    void ResumeAfter(std::coroutine_handle<> coroutine, const WaitNode* frameWait);
    /// Called when wait of waiting begins. A routine that goes on from an ended wait, or from a
    /// frame wait to another wait (the next step of a sequence), may go on in the next frame:
    /// while loading, that frame is requested early. A coroutine that waits again at the frame
    /// wait that resumed it (a progress poll) requests nothing.
    void NoteWaitBegun(std::coroutine_handle<> waiting, const WaitNode* wait) const {
        if (FrameLoop::IsLoading()) NoteLoadingWait(waiting, wait);
    }

    FrameScheduler(const FrameScheduler&) = delete;
    FrameScheduler& operator=(const FrameScheduler&) = delete;

private:
    FrameScheduler();
    void NoteLoadingWait(std::coroutine_handle<> waiting, const WaitNode* wait) const;
    void ResumeWhileLoading(std::coroutine_handle<> coroutine, const WaitNode* frameWait);
    void TakeArrivals();
    void Run(ContinuationPhase phase);
    void CancelAll();

    std::vector<WaitNode*> waiting_[2];
    std::vector<WaitNode*> running_[2];
    std::mutex inboxMutex_;
    std::vector<WaitNode*> inbox_;     // posted, not yet taken by a frame
    std::vector<WaitNode*> arrived_;   // taken at this frame's start
    std::vector<WaitNode*> returning_;
    int resumingEndedWait_ = 0;
    struct Resumed {
        std::coroutine_handle<> coroutine;
        const WaitNode* wait = nullptr;
        std::uint64_t framesMade = 0;
    };
    Resumed resumedByFrame_;  // the coroutine running now, when a frame-count wait resumed it
    FrameHook frameStartHook_;
    FrameHook updateHook_;
    FrameHook lateHook_;
    Subscription resetSubscription_;
};

}  // namespace Engine::detail
