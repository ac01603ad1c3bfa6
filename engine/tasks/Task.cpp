/*
 * Settles how a task ends and who goes on afterwards. The finishing coroutine and its awaiter may
 * be on different threads and meet in one atomic handshake, which decides whether the awaiter
 * suspends or goes straight on. The frame is shared by the running coroutine and the Task handle,
 * and the last to let go destroys it.
 */
#include "engine/tasks/Task.h"

#include "engine/core/Log.h"
#include "engine/tasks/ThreadPool.h"

namespace Engine {
namespace detail {

void TaskPromiseBase::unhandled_exception() noexcept {
    error_ = std::current_exception();
    try {
        // Rethrows the exception being handled only to sort it by type.
        throw;
    } catch (const OperationCanceled&) {
        outcome_ = TaskStatus::Canceled;
    } catch (...) {
        outcome_ = TaskStatus::Faulted;
    }
}

void TaskPromiseBase::MarkObserved() {
    if (observed_) throw InvalidOperation(kAwaitedTwice);
    observed_ = true;
}

bool TaskPromiseBase::Register(std::coroutine_handle<> awaiting) noexcept {
    // Both fields are written before the exchange publishes them, as Finish reads them once it
    // sees kAwaited.
    continuation_ = awaiting;
    awaiterOnMain_ = FrameLoop::IsMainThread();
    std::uint8_t expected = kRunning;
    return handshake_.compare_exchange_strong(expected, kAwaited, std::memory_order_acq_rel,
                                              std::memory_order_acquire);
}

void TaskPromiseBase::Release(std::coroutine_handle<> self) noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ReportUnobserved();
    self.destroy();
}

std::coroutine_handle<> TaskPromiseBase::Finish(std::coroutine_handle<> self) noexcept {
    // Stored before the handshake, so an awaiter whose Register returns false already finds the
    // final status.
    status_.store(outcome_, std::memory_order_release);
    std::coroutine_handle<> next = std::noop_coroutine();
    if (handshake_.exchange(kFinished, std::memory_order_acq_rel) == kAwaited) {
        // The awaiter goes on on the kind of thread it awaited from.
        const bool onMain = FrameLoop::IsMainThread();
        if (awaiterOnMain_ && !onMain) {
            mainReturn_.handle = continuation_;
            FrameScheduler::Get().Post(mainReturn_);
        } else if (!awaiterOnMain_ && onMain) {
            ThreadPool::Get().Post(continuation_);
        } else {
            next = continuation_;
        }
    }
    // May destroy this frame, so next is a local and no member is touched afterwards.
    Release(self);
    return next;
}

void TaskPromiseBase::RethrowFailure() const {
    // Checked first: even a task that succeeded gives OperationCanceled when its way back to the
    // main thread was canceled.
    if (mainReturn_.canceled) throw OperationCanceled();
    if (Status() != TaskStatus::Succeeded) std::rethrow_exception(error_);
}

void TaskPromiseBase::ReportUnobserved() noexcept {
    if (Status() != TaskStatus::Faulted || observed_) return;
    try {
        std::rethrow_exception(error_);
    } catch (...) {
        Log::CurrentException();
    }
}

}  // namespace detail

Task<> WhenAll(std::vector<Task<>> tasks) {
    std::exception_ptr fault;
    std::exception_ptr cancel;
    for (Task<>& task : tasks) {
        try {
            // The tasks are already running, so awaiting them in turn only collects outcomes;
            // catching here keeps one failure from skipping the rest.
            co_await task;
        } catch (const OperationCanceled&) {
            if (!cancel) cancel = std::current_exception();
        } catch (...) {
            if (!fault) fault = std::current_exception();
        }
    }
    // If the first task was canceled and the second faulted, the second's exception is thrown.
    if (fault) std::rethrow_exception(fault);
    if (cancel) std::rethrow_exception(cancel);
}

}  // namespace Engine
