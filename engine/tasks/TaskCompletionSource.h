#pragma once
// A task completed by hand, for operations that report their end by a call (asset loads, web
// requests): the operation keeps the source and completes it on the main thread; awaiters of
// its task resume in the next run of the update continuations (this frame when the update phase
// has not begun yet, so a completion from a frame-start poll resumes them in the same frame).
// A source destroyed before completing cancels its task.
//
//     Engine::TaskCompletionSource<Texture> done;
//     Engine::Task<Texture> task = done.GetTask();
//     request.OnFinished([&done](Texture t) { done.SetResult(std::move(t)); });
//     Texture texture = co_await std::move(task);
#include <concepts>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/core/Errors.h"
#include "engine/tasks/FrameScheduler.h"
#include "engine/tasks/Task.h"

namespace Engine {

namespace detail {
/// The wait of a completion source's task: queued for the update phase when completed.
template <typename T>
class CompletionSlot : public WaitNode {
public:
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine) noexcept { handle = coroutine; }
    T await_resume() {
        Rethrow();
        if constexpr (!std::is_void_v<T>) return std::move(*value);
    }
    void Complete() {
        completed = true;
        notBefore = FrameScheduler::NextRun(ContinuationPhase::Update);
        FrameScheduler::Get().Enqueue(ContinuationPhase::Update, *this);
    }

    std::optional<Stored> value;
};
}  // namespace detail

template <typename T = void>
class TaskCompletionSource {
public:
    TaskCompletionSource() = default;
    TaskCompletionSource(TaskCompletionSource&& other) noexcept
        : slot_(std::exchange(other.slot_, nullptr)), task_(std::move(other.task_)) {}
    TaskCompletionSource& operator=(TaskCompletionSource&&) = delete;
    TaskCompletionSource(const TaskCompletionSource&) = delete;
    TaskCompletionSource& operator=(const TaskCompletionSource&) = delete;
    ~TaskCompletionSource() {
        if (slot_ == nullptr) return;
        slot_->error = std::make_exception_ptr(OperationCanceled("the completion source was destroyed before completing"));
        Complete();
    }

    /// The task that this source completes; it can be taken once.
    Task<T> GetTask() {
        if (task_.IsEmpty()) throw InvalidOperation("the task of a completion source can be taken only once");
        return std::move(task_);
    }
    bool IsCompleted() const { return slot_ == nullptr; }

    // Main thread; completing twice throws InvalidOperation.
    template <typename U>
        requires(!std::is_void_v<T> && std::convertible_to<U &&, T>)
    void SetResult(U&& value) {
        Pending("TaskCompletionSource::SetResult").value.emplace(std::forward<U>(value));
        Complete();
    }
    void SetResult()
        requires std::is_void_v<T>
    {
        Pending("TaskCompletionSource::SetResult");
        Complete();
    }
    void SetException(std::exception_ptr error) {
        if (!error) throw std::invalid_argument("TaskCompletionSource::SetException needs an exception");
        Pending("TaskCompletionSource::SetException").error = std::move(error);
        Complete();
    }
    void SetCanceled() {
        Pending("TaskCompletionSource::SetCanceled").error = std::make_exception_ptr(OperationCanceled());
        Complete();
    }

private:
    static Task<T> Await(detail::CompletionSlot<T>*& slotOut) {
        detail::CompletionSlot<T> slot;
        slotOut = &slot;  // the slot lives in this frame until the source completes it
        co_return co_await slot;
    }

    detail::CompletionSlot<T>& Pending(const char* what) {
        detail::RequireMainThread(what);
        if (slot_ == nullptr) throw InvalidOperation(std::string(what) + ": the source is already completed");
        return *slot_;
    }
    void Complete() { std::exchange(slot_, nullptr)->Complete(); }

    // slot_ first: starting task_ writes it.
    detail::CompletionSlot<T>* slot_ = nullptr;
    Task<T> task_ = Await(slot_);
};

}  // namespace Engine
