/*
 * Suspends a coroutine by filling in its wait node and handing that node to the frame scheduler.
 * Prepare sets the node up without queueing it, which lets a routine use the same wait and step it
 * itself; await_suspend does both for a task.
 */
#include "engine/tasks/TaskWaits.h"

#include <stdexcept>

namespace Engine {

void YieldWait::await_suspend(std::coroutine_handle<> coroutine) {
    detail::RequireMainThread("Yield");
    handle = coroutine;
    // Depends on the phase, so unlike NextFrame this can resume within the current frame if that
    // phase is still to come.
    notBefore = detail::FrameScheduler::NextRun(phase_);
    detail::FrameScheduler::Get().Enqueue(phase_, *this);
}

void NextFrameWait::await_suspend(std::coroutine_handle<> coroutine) {
    detail::RequireMainThread("NextFrame");
    Prepare(coroutine);
    detail::FrameScheduler::Get().Enqueue(ContinuationPhase::Update, *this);
}

void NextFrameWait::Prepare(std::coroutine_handle<> coroutine) {
    handle = coroutine;
    notBefore = Time::FrameCount() + 1;
}

DelayWait::DelayWait(float seconds, DelayClock clock, CancellationToken cancellation)
    : seconds_(seconds), clock_(clock) {
    // Written as a negation so that NaN is refused too; zero passes.
    if (!(seconds >= 0.0f)) throw std::out_of_range("Delay: the duration must not be negative");
    token = std::move(cancellation);
}

void DelayWait::await_suspend(std::coroutine_handle<> coroutine) {
    detail::RequireMainThread("Delay");
    Prepare(coroutine);
    detail::FrameScheduler::Get().Enqueue(ContinuationPhase::Update, *this);
}

void DelayWait::Prepare(std::coroutine_handle<> coroutine) {
    handle = coroutine;
    poll = &Poll;
    // Even a delay of zero waits for the next frame.
    notBefore = Time::FrameCount() + 1;
    elapsed_ = 0.0;
    deadline_ = Time::RealtimeSinceStartup() + seconds_;
}

// Each call adds a whole frame's delta, so it must run once a frame. With 0.5 seconds and frames
// of 0.2, the sum goes 0.2, 0.4, 0.6 and the third poll ends the wait.
bool DelayWait::Poll(detail::WaitNode& node) {
    auto& self = static_cast<DelayWait&>(node);
    switch (self.clock_) {
        case DelayClock::Scaled:
            self.elapsed_ += Time::DeltaTime();
            return self.elapsed_ >= self.seconds_;
        case DelayClock::Unscaled:
            self.elapsed_ += Time::UnscaledDeltaTime();
            return self.elapsed_ >= self.seconds_;
        case DelayClock::Realtime:
            // Compares with a fixed deadline, so nothing adds up between polls.
            return Time::RealtimeSinceStartup() >= self.deadline_;
    }
    return true;
}

// Has no main-thread check, since it is meant to be awaited from other threads.
void MainThreadSwitch::await_suspend(std::coroutine_handle<> coroutine) {
    handle = coroutine;
    detail::FrameScheduler::Get().Post(*this);
}

YieldWait Yield(ContinuationPhase phase, CancellationToken token) { return YieldWait(phase, std::move(token)); }

NextFrameWait NextFrame(CancellationToken token) { return NextFrameWait(std::move(token)); }

DelayWait Delay(float seconds, DelayClock clock, CancellationToken token) {
    return DelayWait(seconds, clock, std::move(token));
}

ThreadPoolSwitch SwitchToThreadPool() { return {}; }

MainThreadSwitch SwitchToMainThread() { return {}; }

}  // namespace Engine
