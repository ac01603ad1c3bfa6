#pragma once
// What a task waits on besides another task: the frame loop's phases, frames, time, a condition,
// and the thread it runs on. Frame waits are awaited on the main thread and take an optional
// token: canceled, a wait ends as canceled (throws OperationCanceled) at its next check, or at
// once when the token already is. Routines accept NextFrame, Delay and WaitUntil as well.
//
//     co_await Engine::Yield();                          // update continuations, this frame or next
//     co_await Engine::NextFrame(token);
//     co_await Engine::Delay(2.0f, Engine::DelayClock::Scaled, token);
//     co_await Engine::WaitUntil([&] { return operation.IsDone(); });
//     co_await Engine::SwitchToThreadPool(); Load(bytes); co_await Engine::SwitchToMainThread();
#include <coroutine>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/tasks/CancellationToken.h"
#include "engine/tasks/ContinuationPhase.h"
#include "engine/tasks/FrameScheduler.h"
#include "engine/tasks/ThreadPool.h"

namespace Engine {

/// Which clock a Delay counts.
enum class DelayClock : std::uint8_t {
    Scaled,    ///< Time::DeltaTime summed per frame (follows the time scale)
    Unscaled,  ///< Time::UnscaledDeltaTime summed per frame
    Realtime,  ///< Time::RealtimeSinceStartup
};

namespace detail {
template <typename Wait>
class RoutineWaitAwaiter;
}

/// Awaiter of Yield.
class YieldWait : detail::WaitNode {
public:
    YieldWait(ContinuationPhase phase, CancellationToken cancellation) : phase_(phase) {
        token = std::move(cancellation);
    }
    bool await_ready() { return CheckCanceled(); }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() const { Rethrow(); }

private:
    ContinuationPhase phase_;
};

/// Awaiter of NextFrame.
class NextFrameWait : detail::WaitNode {
public:
    static constexpr bool kSteppedWait = true;

    explicit NextFrameWait(CancellationToken cancellation) { token = std::move(cancellation); }
    bool await_ready() { return Ready(); }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() const { Rethrow(); }

private:
    template <typename>
    friend class detail::RoutineWaitAwaiter;
    bool Ready() { return CheckCanceled(); }
    void Prepare(std::coroutine_handle<> coroutine);
    detail::WaitNode& Node() { return *this; }
};

/// Awaiter of Delay.
class DelayWait : detail::WaitNode {
public:
    static constexpr bool kSteppedWait = true;

    /// Throws std::out_of_range for a negative (or NaN) duration.
    DelayWait(float seconds, DelayClock clock, CancellationToken cancellation);
    bool await_ready() { return Ready(); }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() const { Rethrow(); }

private:
    template <typename>
    friend class detail::RoutineWaitAwaiter;
    bool Ready() { return CheckCanceled(); }
    void Prepare(std::coroutine_handle<> coroutine);
    detail::WaitNode& Node() { return *this; }
    static bool Poll(detail::WaitNode& node);

    float seconds_;
    DelayClock clock_;
    double elapsed_ = 0.0;
    double deadline_ = 0.0;
};

/// Awaiter of WaitUntil.
template <typename Predicate>
class WaitUntilWait : detail::WaitNode {
public:
    static constexpr bool kSteppedWait = true;

    WaitUntilWait(Predicate predicate, CancellationToken cancellation) : predicate_(std::move(predicate)) {
        token = std::move(cancellation);
    }
    bool await_ready() { return Ready(); }
    void await_suspend(std::coroutine_handle<> coroutine) {
        detail::RequireMainThread("WaitUntil");
        Prepare(coroutine);
        detail::FrameScheduler::Get().Enqueue(ContinuationPhase::Update, *this);
    }
    void await_resume() const { Rethrow(); }

private:
    template <typename>
    friend class detail::RoutineWaitAwaiter;
    bool Ready() { return CheckCanceled() || static_cast<bool>(predicate_()); }
    void Prepare(std::coroutine_handle<> coroutine) {
        handle = coroutine;
        poll = &Poll;
        notBefore = Time::FrameCount() + 1;
    }
    detail::WaitNode& Node() { return *this; }
    static bool Poll(detail::WaitNode& node) { return static_cast<bool>(static_cast<WaitUntilWait&>(node).predicate_()); }

    Predicate predicate_;
};

/// Awaiter of SwitchToThreadPool.
class ThreadPoolSwitch {
public:
    bool await_ready() const noexcept { return detail::ThreadPool::IsWorkerThread(); }
    void await_suspend(std::coroutine_handle<> coroutine) const { detail::ThreadPool::Get().Post(coroutine); }
    void await_resume() const noexcept {}
};

/// Awaiter of SwitchToMainThread.
class MainThreadSwitch : detail::WaitNode {
public:
    bool await_ready() const { return FrameLoop::IsMainThread(); }
    void await_suspend(std::coroutine_handle<> coroutine);
    void await_resume() const { Rethrow(); }
};

/// The next run of phase: this frame when that phase has not begun yet, else the next frame.
YieldWait Yield(ContinuationPhase phase = ContinuationPhase::Update, CancellationToken token = {});

/// The update phase of the next frame, whatever phase is running now.
NextFrameWait NextFrame(CancellationToken token = {});

/// Ends in the update phase of the first frame after this one by which the clock has advanced
/// seconds (0 included: never in the frame the wait began). Negative seconds throw
/// std::out_of_range at once.
DelayWait Delay(float seconds, DelayClock clock = DelayClock::Scaled, CancellationToken token = {});

/// Tests predicate at once, then in the update phase of every following frame until it holds.
/// An exception from predicate ends the wait with it.
/// GCC 12 destroys a lambda written inside the co_await expression twice: capture nothing with
/// a destructor by value there (borrow through a pointer or reference to a local instead).
template <typename Predicate>
WaitUntilWait<std::decay_t<Predicate>> WaitUntil(Predicate&& predicate, CancellationToken token = {}) {
    return WaitUntilWait<std::decay_t<Predicate>>(std::forward<Predicate>(predicate), std::move(token));
}

/// Resumes on a worker thread (at once when already on one).
ThreadPoolSwitch SwitchToThreadPool();

/// From a worker: resumes in the update phase of a frame that begins after the switch. On the
/// main thread already: goes on at once, without waiting for a frame.
MainThreadSwitch SwitchToMainThread();

}  // namespace Engine
