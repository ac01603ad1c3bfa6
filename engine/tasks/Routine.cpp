/*
 * A routine is a chain of nested coroutines: its record holds the outermost as top and the
 * innermost, the one to resume next, as current. Waiting on a child moves current down to it and
 * finishing moves it back up, within the same step. The runner steps a record when it starts and
 * then at most once a frame, and End destroys the frame: at once for a suspended routine, after
 * the step for an executing one.
 */
#include "engine/tasks/Routine.h"

#include <memory>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace Engine {

// Keeps every started routine and steps them from the update continuations.
class RoutineRunner {
public:
    static RoutineRunner& Get() {
        static RoutineRunner* runner = new RoutineRunner();
        return *runner;
    }

    RoutineHandle Start(Component& owner, Routine routine) {
        detail::RequireMainThread("StartRoutine");
        if (!owner.IsAlive()) throw InvalidOperation("StartRoutine: the owner is destroyed");
        Routine::Handle top = routine.Take("StartRoutine");
        auto record = std::make_shared<detail::RoutineRecord>();
        record->owner = Ref<Component>(owner);
        record->top = top;
        record->current = top;
        // The first step runs inside this call, so a routine started in frame 10 is next looked at
        // in frame 11.
        record->lastStepped = Time::FrameCount();
        // A plain pointer is enough: records_ keeps the record until End has destroyed the frame.
        top.promise().record = record.get();
        records_.push_back(record);
        Step(*record);
        return RoutineHandle(record);
    }

    void End(detail::RoutineRecord& record) {
        // The flag is set before the destroy below, so a destructor that stops this same routine
        // returns here instead of destroying the frame twice.
        if (record.finished) return;
        record.finished = true;
        record.current = nullptr;
        // Destroying runs the frames' destructors, which may start or stop routines.
        std::exchange(record.top, nullptr).destroy();
    }

private:
    RoutineRunner() {
        hook_ = FrameLoop::AddHook(FramePhase::UpdateContinuations, [this] { StepAll(); },
                                   detail::FrameScheduler::kRoutineHookOrder);
        reset_ = FrameLoop::WorldReset().Subscribe([this] { EndAll(); });
    }

    void StepAll() {
        const std::int64_t frame = Time::FrameCount();
        // By index: a step may start routines, which join at the end and are not due this frame.
        for (std::size_t i = 0; i < records_.size(); ++i) {
            // This refers to the record itself, not to the vector's slot, so it survives growth of
            // records_ during the step.
            detail::RoutineRecord& record = *records_[i];
            if (record.finished || record.lastStepped >= frame) continue;
            if (!record.owner) {
                End(record);
                continue;
            }
            // Without a wait node the routine is due at once; with one, Due decides and also notes
            // a cancellation or a poll's exception for the resumed wait.
            detail::WaitNode* wait = record.current.promise().wait;
            if (wait != nullptr && !wait->Due(frame)) continue;
            record.lastStepped = frame;
            Step(record, wait == nullptr || wait->Ended() ? nullptr : wait);
        }
        // Finished records are erased only after the loop, so indices do not shift under it.
        std::erase_if(records_, [](const auto& record) { return record->finished; });
    }

    /// frameWait: the frame-count wait that resumes it (see FrameScheduler::ResumeAfter).
    void Step(detail::RoutineRecord& record, const detail::WaitNode* frameWait = nullptr) {
        record.executing = true;
        // The wait node may be gone once the coroutine resumes, so the pointer is dropped first.
        record.current.promise().wait = nullptr;
        detail::FrameScheduler::Get().ResumeAfter(record.current, frameWait);
        record.executing = false;
        // top is tested, not current, because a finished child only hands control to its parent.
        // The error is reported before End, which destroys the promise that holds it.
        if (record.top.done()) {
            Report(record.top.promise().error);
            End(record);
        } else if (record.stopRequested || !record.owner) {
            End(record);
        }
    }

    static void Report(const std::exception_ptr& error) {
        if (!error) return;
        try {
            // Rethrown only to sort it by type: a cancellation is a normal end and stays silent,
            // anything else is logged.
            std::rethrow_exception(error);
        } catch (const OperationCanceled&) {
        } catch (...) {
            Log::CurrentException();
        }
    }

    void EndAll() {
        // Every owner is gone after a world reset.
        std::vector<std::shared_ptr<detail::RoutineRecord>> all = std::move(records_);
        records_.clear();
        for (const auto& record : all) {
            // A routine may trigger the reset from its own step, and a running coroutine must not
            // be destroyed. Its record goes back into the list to stay alive until Step sees
            // stopRequested and ends it.
            if (record->executing) {
                record->stopRequested = true;
                records_.push_back(record);
            } else {
                End(*record);
            }
        }
    }

    std::vector<std::shared_ptr<detail::RoutineRecord>> records_;
    FrameHook hook_;
    Subscription reset_;
};

Routine::Handle Routine::Take(const char* what) {
    if (!handle_) throw InvalidOperation(std::string(what) + ": the routine is empty");
    if (handle_.promise().started) throw InvalidOperation(std::string(what) + ": the routine was already started");
    handle_.promise().started = true;
    // Ownership of the frame passes to the caller, and this Routine is left empty.
    return std::exchange(handle_, nullptr);
}

std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(Handle self) noexcept {
    promise_type& promise = self.promise();
    // Without a parent this is the top routine, and the no-op handle returns control to Step.
    // Otherwise the parent resumes directly, without waiting for another frame.
    if (!promise.parent) return std::noop_coroutine();
    promise.record->current = promise.parent;
    return promise.parent;
}

detail::NestedRoutineAwaiter Routine::promise_type::await_transform(Routine&& child) {
    if (!child.handle_) throw InvalidOperation("a routine cannot wait on an empty routine");
    if (child.handle_.promise().started) throw InvalidOperation("a routine cannot wait on a started routine");
    child.handle_.promise().started = true;
    // The child stays owned by the Routine in the awaiting expression, so it dies with its parent.
    return detail::NestedRoutineAwaiter(child.handle_);
}

namespace detail {

// If A waits on B and B on C, current goes from A to B to C, then back to B when C finishes. The
// child starts at once, in the parent's step.
std::coroutine_handle<> NestedRoutineAwaiter::await_suspend(Routine::Handle parent) noexcept {
    Routine::promise_type& child = child_.promise();
    child.parent = parent;
    child.record = parent.promise().record;
    child.record->current = child_;
    parent.promise().wait = nullptr;
    return child_;
}

void NestedRoutineAwaiter::await_resume() const {
    // The child's error surfaces at the parent's co_await, where the parent can catch it.
    if (child_.promise().error) std::rethrow_exception(child_.promise().error);
}

void StopRoutine(RoutineRecord& record) {
    if (record.finished) return;
    // A routine that stops itself runs on to its next suspension or its end, and only then does
    // Step destroy it.
    if (record.executing) {
        record.stopRequested = true;
    } else {
        RoutineRunner::Get().End(record);
    }
}

}  // namespace detail

RoutineHandle StartRoutine(Component& owner, Routine routine) {
    return RoutineRunner::Get().Start(owner, std::move(routine));
}

}  // namespace Engine
