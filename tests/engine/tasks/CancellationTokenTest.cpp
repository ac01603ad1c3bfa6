/*
 * Checks how cancellation reaches tasks, routines and registered callbacks. A source hands out
 * tokens; cancelling or destroying it runs the callbacks at once, while a suspended wait notices
 * at its next check and throws OperationCanceled inside the coroutine. The same set of waits is
 * run both with a token canceled midway and with one canceled beforehand. The last test ties a
 * task to the life of a component through a source it owns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/CancellationTokenSource.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"
#include "tests/engine/tasks/TasksFixture.h"

namespace Engine {
namespace {

class CancellationTokenTest : public Testing::TasksFixture {};

using WaitWith = std::function<Task<>(CancellationToken)>;

struct WaitCase {
    const char* name;
    WaitWith wait;
};

// None of these waits ends by itself within a test: the first three loop forever, the delays last
// 100 seconds and the condition stays false. Cancellation is therefore what ends them.
std::vector<WaitCase> CancellableWaits() {
    return {
        {"yield update", [](CancellationToken t) -> Task<> { for (;;) co_await Yield(ContinuationPhase::Update, t); }},
        {"yield late", [](CancellationToken t) -> Task<> { for (;;) co_await Yield(ContinuationPhase::LateUpdate, t); }},
        {"next frame", [](CancellationToken t) -> Task<> { for (;;) co_await NextFrame(t); }},
        {"delay scaled", [](CancellationToken t) -> Task<> { co_await Delay(100.0f, DelayClock::Scaled, t); }},
        {"delay real time", [](CancellationToken t) -> Task<> { co_await Delay(100.0f, DelayClock::Realtime, t); }},
        {"wait until", [](CancellationToken t) -> Task<> { co_await WaitUntil([] { return false; }, t); }},
    };
}

struct Trace {
    bool ranPastTheWait = false;
    bool handlerSaw = false;
    int unwound = 0;
    // Stays -1 unless the handler runs, so a missed cancellation cannot look like a real frame.
    std::int64_t endedIn = -1;
};

// The wait and token are taken by value and so live in the coroutine frame across suspensions. The
// trace is a reference and must outlive the task.
Task<> Cancellable(WaitWith wait, CancellationToken token, Trace& trace) {
    Testing::Sentinel sentinel(trace.unwound);
    try {
        co_await wait(token);
        trace.ranPastTheWait = true;
    } catch (const OperationCanceled&) {
        trace.handlerSaw = true;
        trace.endedIn = Time::FrameCount();
        // Passing the exception on is what makes the task end as canceled; swallowing it would let
        // the task succeed.
        throw;
    }
}

TEST_F(CancellationTokenTest, CanceledMidWaitEndsAsCanceledAtTheNextCheck) {
    for (const WaitCase& c : CancellableWaits()) {
        SCOPED_TRACE(c.name);
        CancellationTokenSource source;
        Trace trace;
        Task<> task = Cancellable(c.wait, source.Token(), trace);
        StepFrames(3);
        ASSERT_EQ(task.Status(), TaskStatus::Pending);
        source.Cancel();
        EXPECT_EQ(task.Status(), TaskStatus::Pending);  // noticed at the wait's next check
        // Taken after Cancel and before the next step, so the check below pins the end to the very
        // next frame.
        const std::int64_t canceledAfter = Time::FrameCount();
        StepFrames(1);
        EXPECT_EQ(task.Status(), TaskStatus::Canceled);
        EXPECT_EQ(trace.endedIn, canceledAfter + 1);
        EXPECT_TRUE(trace.handlerSaw);
        EXPECT_FALSE(trace.ranPastTheWait);
        EXPECT_EQ(trace.unwound, 1);
    }
}

TEST_F(CancellationTokenTest, AlreadyCanceledTokenEndsTheWaitAtOnce) {
    for (const WaitCase& c : CancellableWaits()) {
        SCOPED_TRACE(c.name);
        CancellationTokenSource source;
        source.Cancel();
        Trace trace;
        Task<> task = Cancellable(c.wait, source.Token(), trace);
        // No frame has been stepped: the task ran into the canceled token while it was being
        // created.
        EXPECT_EQ(task.Status(), TaskStatus::Canceled);
        EXPECT_EQ(trace.endedIn, Time::FrameCount());
    }
}

TEST_F(CancellationTokenTest, RoutineWaitWithACanceledTokenEndsTheRoutineQuietly) {
    LogCapture capture;
    CancellationTokenSource source;
    int unwound = 0;
    // The token and counter are parameters, so the coroutine frame keeps them; captures would stay
    // in the lambda object instead.
    auto routine = [](CancellationToken token, int& destroyed) -> Routine {
        Testing::Sentinel sentinel(destroyed);
        co_await Delay(100.0f, DelayClock::Scaled, token);
    };
    Testing::Actor& owner = SceneObject::Create("owner").AddComponent<Testing::Actor>();
    RoutineHandle handle = StartRoutine(owner, routine(source.Token(), unwound));
    StepFrames(2);
    source.Cancel();
    StepFrames(1);
    EXPECT_FALSE(handle.IsRunning());
    EXPECT_EQ(unwound, 1);
    // A canceled wait ends the routine but is not reported as a failure.
    EXPECT_TRUE(capture.Texts(LogLevel::Exception).empty());
}

TEST_F(CancellationTokenTest, CallbacksRunOnceInOrderUnlessUnregistered) {
    LogCapture capture;
    CancellationTokenSource source;
    CancellationToken token = source.Token();
    std::vector<std::string> calls;
    Subscription first = token.Register([&] { calls.push_back("first"); });
    Subscription dropped = token.Register([&] { calls.push_back("dropped"); });
    Subscription throwing = token.Register([] { throw std::runtime_error("callback failed"); });
    // Declared ahead of the callback that captures it and filled in afterwards, so that callback
    // can drop a registration that comes later in the order.
    Subscription third;
    Subscription unregistersThird = token.Register([&] {
        calls.push_back("unregisters third");
        third.Reset();
    });
    third = token.Register([&] { calls.push_back("third"); });
    dropped.Reset();
    source.Cancel();
    source.Cancel();
    // The throwing callback sits between these two, so its exception did not stop the rest. The
    // third was removed during the run, before its turn, and the second Cancel added nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "unregisters third"}));
    EXPECT_EQ(capture.Texts(LogLevel::Exception), (std::vector<std::string>{"callback failed"}));
    EXPECT_TRUE(token.IsCancellationRequested());

    Subscription late = token.Register([&] { calls.push_back("late"); });
    EXPECT_EQ(calls.back(), "late");  // already canceled: at once
    EXPECT_FALSE(late.Active());
}

TEST_F(CancellationTokenTest, DestroyingTheSourceCancelsItsTokens) {
    CancellationToken token;
    bool called = false;
    Subscription registered;
    {
        CancellationTokenSource source;
        // The token is kept beyond the block, at whose end the source is destroyed.
        token = source.Token();
        registered = token.Register([&] { called = true; });
    }
    EXPECT_TRUE(called);
    EXPECT_TRUE(token.IsCancellationRequested());

    // A token without a source reports no cancellation and takes no registration.
    CancellationToken none;
    bool noneCalled = false;
    EXPECT_FALSE(none.IsCancellationRequested());
    EXPECT_FALSE(none.Register([&] { noneCalled = true; }).Active());
    EXPECT_FALSE(noneCalled);
}

// A component's member task must not resume into the component once it is gone.
class Ticker : public Component {
public:
    explicit Ticker(int& ticks) : ticks_(ticks) {}
    // Nobody keeps the task, so the token is what ends its endless loop.
    void Start() override { Run(lifetime_.Token()).Forget(); }

private:
    Task<> Run(CancellationToken token) {
        for (;;) {
            co_await Delay(0.5f, DelayClock::Scaled, token);
            ++ticks_;
            label_ += "tick";  // touches the component: freed memory once it is destroyed
        }
    }
    int& ticks_;
    std::string label_;
    // Destroyed along with the component, which cancels the token; the waiting task then ends
    // before it touches a member again.
    CancellationTokenSource lifetime_;
};

TEST_F(CancellationTokenTest, TaskOfADestroyedComponentEndsAtItsNextWait) {
    LogCapture capture;
    int ticks = 0;
    Ticker& ticker = SceneObject::Create("ticker").AddComponent<Ticker>(ticks);
    StepFrames(4, kQuarter);
    // Start runs in frame 1 and the delay of 0.5 s takes two frames of 0.25 s, so the ticks fall
    // in frames 3 and 5. Frame 5 is the one in which the deferred destruction takes effect.
    EXPECT_EQ(ticks, 1);
    Destroy(ticker.Owner());
    StepFrames(6, kQuarter);
    EXPECT_EQ(ticks, 2);  // the frame of the destruction still ticks; none after it
    EXPECT_TRUE(capture.Texts(LogLevel::Exception).empty());
}

}  // namespace
}  // namespace Engine
