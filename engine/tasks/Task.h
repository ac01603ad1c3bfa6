#pragma once
// An asynchronous operation as a C++20 coroutine. A task starts at once, runs until its first
// wait, and ends succeeded, faulted (an exception) or canceled (it ended with OperationCanceled).
// Awaiting it, once, gives its result or rethrows its exception; the awaiter goes on on the kind
// of thread it awaited from (a main-thread awaiter of a task that ends on a worker comes back in
// the update phase of a later frame). A dropped task runs on, and a failure nobody awaited is
// logged at exception level. A task belongs to no component: one that a component starts takes a
// token of a source the component keeps, so that it ends at its next wait once the component goes.
//
//     Engine::Task<int> CountAsync() { co_await Engine::NextFrame(); co_return 3; }
//     Engine::Task<> RunAsync() { int n = co_await CountAsync(); Use(n); }
//     RunAsync().Forget();
//     std::vector<int> all = co_await Engine::WhenAll(std::move(tasks));   // tasks: vector<Task<int>>
#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/tasks/CoroutineFrames.h"
#include "engine/tasks/FrameScheduler.h"

namespace Engine {

enum class TaskStatus : std::uint8_t { Pending, Succeeded, Faulted, Canceled };

template <typename T = void>
class Task;

namespace detail {

template <typename T>
class RoutineTaskAwaiter;

class TaskPromiseBase {
public:
    static constexpr const char* kAwaitedTwice = "a task can be awaited only once";

    TaskPromiseBase() = default;
    TaskPromiseBase(const TaskPromiseBase&) = delete;
    TaskPromiseBase& operator=(const TaskPromiseBase&) = delete;

    static void* operator new(std::size_t size) { return CoroutineFrames::Allocate(size); }
    static void operator delete(void* frame, std::size_t size) noexcept { CoroutineFrames::Free(frame, size); }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
            return self.promise().Finish(self);
        }
        void await_resume() const noexcept {}
    };

    std::suspend_never initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept;

    TaskStatus Status() const noexcept { return status_.load(std::memory_order_acquire); }
    bool IsObserved() const noexcept { return observed_; }
    /// Claims the outcome for one awaiter; throws InvalidOperation for a second.
    void MarkObserved();
    /// Sets the awaiter to resume at the end; false when the task has finished meanwhile.
    bool Register(std::coroutine_handle<> awaiting) noexcept;
    /// Drops one of the two references (the running coroutine's, the Task handle's).
    void Release(std::coroutine_handle<> self) noexcept;
    std::coroutine_handle<> Finish(std::coroutine_handle<> self) noexcept;

protected:
    void MarkSucceeded() noexcept { outcome_ = TaskStatus::Succeeded; }
    void RethrowFailure() const;

private:
    enum : std::uint8_t { kRunning, kAwaited, kFinished };
    void ReportUnobserved() noexcept;

    std::exception_ptr error_;
    std::coroutine_handle<> continuation_;
    WaitNode mainReturn_;  // brings the awaiter back to the main thread when the task ends elsewhere
    std::atomic<TaskStatus> status_{TaskStatus::Pending};
    std::atomic<std::uint8_t> handshake_{kRunning};
    std::atomic<std::uint8_t> references_{2};
    TaskStatus outcome_ = TaskStatus::Pending;
    bool awaiterOnMain_ = false;
    bool observed_ = false;
};

template <typename T>
class TaskPromise : public TaskPromiseBase {
public:
    Task<T> get_return_object() noexcept;
    void return_value(T value) {
        value_.emplace(std::move(value));
        MarkSucceeded();
    }
    T TakeResult() {
        RethrowFailure();
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
};

template <>
class TaskPromise<void> : public TaskPromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { MarkSucceeded(); }
    void TakeResult() const { RethrowFailure(); }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
    static_assert(!std::is_reference_v<T>, "a task returns a value, not a reference");

public:
    using promise_type = detail::TaskPromise<T>;

    static constexpr std::int64_t kBlockingMaxFrames = 100'000;
    static constexpr float kBlockingFrameSeconds = 1.0f / 60.0f;

    Task() = default;
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    /// Default-constructed or moved from; every other member then throws InvalidOperation.
    bool IsEmpty() const noexcept { return !handle_; }
    TaskStatus Status() const { return Promise().Status(); }

    /// Lets the task run on unowned (what dropping it does too, stated on purpose).
    void Forget() && { Reset(); }

    /// Tools and tests: steps frames on the main thread, between frames, until the task ends,
    /// then returns its result or rethrows its exception. The loop's clock advances by
    /// frameSeconds per frame without waiting for real time. Throws InvalidOperation inside a
    /// frame, off the main thread, or when maxFrames pass first.
    T GetResultBlocking(std::int64_t maxFrames = kBlockingMaxFrames, float frameSeconds = kBlockingFrameSeconds) {
        detail::RequireMainThread("Task::GetResultBlocking");
        if (FrameLoop::CurrentPhase() != FramePhase::Idle) {
            throw InvalidOperation("Task::GetResultBlocking steps frames itself and cannot run inside one");
        }
        promise_type& promise = Promise();
        if (promise.IsObserved()) throw InvalidOperation(promise_type::kAwaitedTwice);
        for (std::int64_t i = 0; i < maxFrames && promise.Status() == TaskStatus::Pending; ++i) {
            FrameLoop::Step(frameSeconds);
        }
        if (promise.Status() == TaskStatus::Pending) {
            throw InvalidOperation("the task is still pending after " + std::to_string(maxFrames) + " frames");
        }
        promise.MarkObserved();
        return promise.TakeResult();
    }

    auto operator co_await() & { return Awaiter{Observe()}; }
    auto operator co_await() && { return Awaiter{Observe()}; }

private:
    friend promise_type;
    template <typename>
    friend class detail::RoutineTaskAwaiter;

    struct Awaiter {
        std::coroutine_handle<promise_type> task;
        bool await_ready() const noexcept { return task.promise().Status() != TaskStatus::Pending; }
        bool await_suspend(std::coroutine_handle<> awaiting) noexcept { return task.promise().Register(awaiting); }
        T await_resume() { return task.promise().TakeResult(); }
    };

    explicit Task(std::coroutine_handle<promise_type> handle) noexcept : handle_(handle) {}

    promise_type& Promise() const {
        if (!handle_) throw InvalidOperation("the task is empty");
        return handle_.promise();
    }
    std::coroutine_handle<promise_type> Observe() {
        Promise().MarkObserved();
        return handle_;
    }
    void Reset() noexcept {
        if (!handle_) return;
        std::coroutine_handle<promise_type> handle = std::exchange(handle_, nullptr);
        handle.promise().Release(handle);
    }

    std::coroutine_handle<promise_type> handle_;
};

namespace detail {
template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
}  // namespace detail

/// Ends when every task has ended, with their results in order. Then the first faulted task's
/// exception wins, else a canceled task makes it canceled. No frame is added to the last task's.
template <typename T>
    requires(!std::is_void_v<T>)
Task<std::vector<T>> WhenAll(std::vector<Task<T>> tasks) {
    std::vector<T> results;
    results.reserve(tasks.size());
    std::exception_ptr fault;
    std::exception_ptr cancel;
    for (Task<T>& task : tasks) {
        try {
            results.push_back(co_await task);
        } catch (const OperationCanceled&) {
            if (!cancel) cancel = std::current_exception();
        } catch (...) {
            if (!fault) fault = std::current_exception();
        }
    }
    if (fault) std::rethrow_exception(fault);
    if (cancel) std::rethrow_exception(cancel);
    co_return results;
}

Task<> WhenAll(std::vector<Task<>> tasks);

}  // namespace Engine
