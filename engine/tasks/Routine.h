#pragma once
// A resumable routine owned by a component. StartRoutine runs its first step at once; from the
// next frame on it is stepped once a frame in the update phase, after the task continuations and
// before Start and Update of components, until it ends, its handle stops it, or its component (or
// the component's object) is destroyed. A stopped routine's frame is destroyed without running
// further. It waits on NextFrame, Delay, WaitUntil, a Task (until the task is done; then its
// result or exception) or a nested Routine (run to its end). An exception that leaves the
// routine is logged at exception level and ends it; a cancellation ends it silently.
//
//     Engine::Routine Blink(Lamp& lamp) {
//         for (;;) { lamp.Toggle(); co_await Engine::Delay(0.5f); }
//     }
//     Engine::RoutineHandle blinking = Engine::StartRoutine(*this, Blink(lamp));
//     blinking.Stop();
#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <type_traits>
#include <utility>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Time.h"
#include "engine/tasks/CoroutineFrames.h"
#include "engine/tasks/FrameScheduler.h"
#include "engine/tasks/RoutineHandle.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"

namespace Engine {

class Routine;

namespace detail {

struct RoutineRecord;

template <typename Wait>
concept SteppedWait = requires { requires Wait::kSteppedWait; };

template <typename>
inline constexpr bool kUnsupportedRoutineWait = false;

class NestedRoutineAwaiter;

}  // namespace detail

class [[nodiscard]] Routine {
public:
    class promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

private:
    friend class RoutineRunner;
    friend class detail::NestedRoutineAwaiter;
    explicit Routine(Handle handle) noexcept : handle_(handle) {}
    void Reset() noexcept {
        if (handle_) std::exchange(handle_, nullptr).destroy();
    }
    /// Takes the frame for running; throws InvalidOperation when empty or already started.
    Handle Take(const char* what);

    Handle handle_;
};

class Routine::promise_type {
public:
    static void* operator new(std::size_t size) { return CoroutineFrames::Allocate(size); }
    static void operator delete(void* frame, std::size_t size) noexcept { CoroutineFrames::Free(frame, size); }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle self) noexcept;
        void await_resume() const noexcept {}
    };

    Routine get_return_object() noexcept { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() noexcept { error = std::current_exception(); }

    template <typename Wait>
        requires detail::SteppedWait<std::remove_cvref_t<Wait>>
    auto await_transform(Wait&& wait);
    template <typename T>
    auto await_transform(Task<T>& task);
    template <typename T>
    auto await_transform(Task<T>&& task);
    detail::NestedRoutineAwaiter await_transform(Routine&& child);
    template <typename Other>
    void await_transform(Other&&) {
        static_assert(detail::kUnsupportedRoutineWait<Other>,
                      "a routine waits on NextFrame, Delay, WaitUntil, a Task or an rvalue Routine");
    }

    // Stepping state, kept by the frames of one routine.
    detail::WaitNode* wait = nullptr;  ///< what this frame waits on; none while it runs
    detail::RoutineRecord* record = nullptr;
    Handle parent;
    std::exception_ptr error;
    bool started = false;
};

namespace detail {

/// One started routine, owned by the runner.
struct RoutineRecord {
    Ref<Component> owner;
    Routine::Handle top;
    Routine::Handle current;  ///< the innermost running frame
    std::int64_t lastStepped = 0;
    bool executing = false;
    bool stopRequested = false;
    bool finished = false;
};

template <typename Wait>
class RoutineWaitAwaiter {
public:
    RoutineWaitAwaiter(Wait wait, WaitNode*& slot) : wait_(std::move(wait)), slot_(slot) {}
    bool await_ready() { return wait_.Ready(); }
    void await_suspend(std::coroutine_handle<> coroutine) {
        wait_.Prepare(coroutine);
        slot_ = &wait_.Node();
        FrameScheduler::Get().NoteWaitBegun(coroutine, slot_);
    }
    void await_resume() const { wait_.await_resume(); }

private:
    Wait wait_;
    WaitNode*& slot_;
};

/// Polls the task once a step instead of registering as its continuation.
template <typename T>
class RoutineTaskAwaiter : WaitNode {
public:
    RoutineTaskAwaiter(Task<T>& task, WaitNode*& slot) : task_(task), slot_(slot) { task_.Promise().MarkObserved(); }
    RoutineTaskAwaiter(Task<T>&& task, WaitNode*& slot) : owned_(std::move(task)), task_(owned_), slot_(slot) {
        task_.Promise().MarkObserved();
    }
    RoutineTaskAwaiter(const RoutineTaskAwaiter&) = delete;
    RoutineTaskAwaiter& operator=(const RoutineTaskAwaiter&) = delete;

    bool await_ready() const { return task_.Status() != TaskStatus::Pending; }
    void await_suspend(std::coroutine_handle<> coroutine) {
        handle = coroutine;
        poll = &Poll;
        notBefore = Time::FrameCount() + 1;
        slot_ = this;
        FrameScheduler::Get().NoteWaitBegun(coroutine, this);
    }
    T await_resume() { return task_.Promise().TakeResult(); }

private:
    static bool Poll(WaitNode& node) {
        return static_cast<RoutineTaskAwaiter&>(node).task_.Status() != TaskStatus::Pending;
    }

    Task<T> owned_;
    Task<T>& task_;
    WaitNode*& slot_;
};

class NestedRoutineAwaiter {
public:
    explicit NestedRoutineAwaiter(Routine::Handle child) : child_(child) {}
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(Routine::Handle parent) noexcept;
    void await_resume() const;

private:
    Routine::Handle child_;
};

/// Ends the routine of record now (used by RoutineHandle::Stop).
void StopRoutine(RoutineRecord& record);

}  // namespace detail

template <typename Wait>
    requires detail::SteppedWait<std::remove_cvref_t<Wait>>
auto Routine::promise_type::await_transform(Wait&& stepped) {
    return detail::RoutineWaitAwaiter<std::remove_cvref_t<Wait>>(std::forward<Wait>(stepped), wait);
}

template <typename T>
auto Routine::promise_type::await_transform(Task<T>& task) {
    return detail::RoutineTaskAwaiter<T>(task, wait);
}

template <typename T>
auto Routine::promise_type::await_transform(Task<T>&& task) {
    return detail::RoutineTaskAwaiter<T>(std::move(task), wait);
}

/// Starts routine on owner (main thread; the owner must be alive) and runs its first step now.
RoutineHandle StartRoutine(Component& owner, Routine routine);

}  // namespace Engine
