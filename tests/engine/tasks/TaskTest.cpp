/*
 * Checks how results, errors and cancellation move through tasks: along nested awaits, through
 * WhenAll, out of a blocking read, and into the log when nobody looks at them. The coroutines
 * start running when called and stop at their first unfinished wait, so a test calls them, steps a
 * known number of frames and then reads the status before the result, since reading the result
 * spends it. Most state is passed to the coroutines by reference and lives in the test body, which
 * has to outlast the frames that use it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "engine/tasks/CancellationTokenSource.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskCompletionSource.h"
#include "engine/tasks/TaskWaits.h"
#include "tests/engine/tasks/TasksFixture.h"

namespace Engine {
namespace {

class TaskTest : public Testing::TasksFixture {};

enum class FailWith { Nothing, Error, Cancel };
enum class FailAt { BeforeFirstWait, AfterNextFrame, InLateContinuation };

// The innermost of three nested tasks; its value is move-only so that results move end to end.
Task<std::unique_ptr<int>> Innermost(FailWith fail, FailAt at) {
    // With BeforeFirstWait neither wait is taken, so the body ends inside the call itself and the
    // caller receives a task that is already finished.
    if (at == FailAt::AfterNextFrame) co_await NextFrame();
    if (at == FailAt::InLateContinuation) co_await Yield(ContinuationPhase::LateUpdate);
    if (fail == FailWith::Error) throw std::runtime_error("innermost failed");
    if (fail == FailWith::Cancel) throw OperationCanceled();
    co_return std::make_unique<int>(41);
}

Task<std::unique_ptr<int>> Middle(FailWith fail, FailAt at, TaskStatus& innerStatus) {
    // An error thrown before the first wait is stored in the task rather than leaving this call,
    // so it surfaces at the co_await inside the try. The task is kept in a variable because its
    // status is read after the await.
    Task<std::unique_ptr<int>> inner = Innermost(fail, at);
    try {
        std::unique_ptr<int> value = co_await inner;
        innerStatus = inner.Status();
        // Turns the 41 from Innermost into the 42 that the test expects, which shows that the
        // value passed through this level.
        ++*value;
        co_return value;
    } catch (...) {
        // Records the status on the failing path too, then rethrows so that this task ends the
        // same way as the inner one.
        innerStatus = inner.Status();
        throw;
    }
}

Task<int> Outer(FailWith fail, FailAt at, TaskStatus& innerStatus, std::string& caught) {
    try {
        // The int is copied out of the temporary pointer before that pointer is destroyed at the
        // end of the statement.
        co_return *co_await Middle(fail, at, innerStatus);
    } catch (const std::exception& error) {
        caught = error.what();
        throw;
    }
}

TEST_F(TaskTest, OutcomeTravelsThroughNestedAwaits) {
    struct Case {
        const char* name;
        FailWith fail;
        FailAt at;
        TaskStatus expected;
        std::string caught;
    };
    const std::vector<Case> cases = {
        {"value, at once", FailWith::Nothing, FailAt::BeforeFirstWait, TaskStatus::Succeeded, ""},
        {"value, after a frame", FailWith::Nothing, FailAt::AfterNextFrame, TaskStatus::Succeeded, ""},
        {"error before the first wait", FailWith::Error, FailAt::BeforeFirstWait, TaskStatus::Faulted, "innermost failed"},
        {"error after a frame", FailWith::Error, FailAt::AfterNextFrame, TaskStatus::Faulted, "innermost failed"},
        {"error in a late continuation", FailWith::Error, FailAt::InLateContinuation, TaskStatus::Faulted,
         "innermost failed"},
        {"cancellation is not a fault", FailWith::Cancel, FailAt::AfterNextFrame, TaskStatus::Canceled,
         "The operation was canceled."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskStatus innerStatus = TaskStatus::Pending;
        std::string caught;
        Task<int> outer = Outer(c.fail, c.at, innerStatus, caught);
        // The longest wait in the table ends within one frame, so three frames leave room to
        // spare.
        StepFrames(3);
        ASSERT_EQ(outer.Status(), c.expected);
        EXPECT_EQ(innerStatus, c.expected);
        EXPECT_EQ(caught, c.caught);
        if (c.expected == TaskStatus::Succeeded) {
            // A limit of 0 frames means that the result has to be there already; the call may not
            // step the loop to get it.
            EXPECT_EQ(outer.GetResultBlocking(0), 42);
        } else if (c.expected == TaskStatus::Faulted) {
            EXPECT_THROW(outer.GetResultBlocking(0), std::runtime_error);
        } else {
            EXPECT_THROW(outer.GetResultBlocking(0), OperationCanceled);
        }
    }
}

TEST_F(TaskTest, SecondAwaitOfATaskThrowsAndLeavesTheFirstAlone) {
    TaskCompletionSource<int> source;
    Task<int> shared = source.GetTask();
    // Takes the task by reference so that two coroutines can await the same object. The refusal is
    // thrown inside the second coroutine and is caught there, so the first one keeps waiting
    // undisturbed.
    auto await = [](Task<int>& task, std::string& outcome) -> Task<> {
        try {
            outcome = std::to_string(co_await task);
        } catch (const InvalidOperation& error) {
            outcome = error.what();
        }
    };
    std::string first;
    std::string second;
    Task<> a = await(shared, first);
    Task<> b = await(shared, second);
    EXPECT_EQ(second, "a task can be awaited only once");  // at once, not when the task ends
    source.SetResult(5);
    StepFrames(1);
    EXPECT_EQ(first, "5");
    // The first await has spent the result, so a blocking read is refused just like a second
    // await.
    EXPECT_THROW(shared.GetResultBlocking(0), InvalidOperation);
    EXPECT_EQ(shared.Status(), TaskStatus::Succeeded);  // the status stays readable
}

TEST_F(TaskTest, UnobservedFailureIsLoggedOnceAndTheFrameGoesOn) {
    enum class Drop { Forget, DropWhilePending, DropAfterEnd };
    struct Case {
        const char* name;
        Drop drop;
        FailWith fail;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"forgotten, fails later", Drop::Forget, FailWith::Error, {"continuation failed"}},
        {"dropped pending, fails later", Drop::DropWhilePending, FailWith::Error, {"continuation failed"}},
        {"dropped after failing", Drop::DropAfterEnd, FailWith::Error, {"continuation failed"}},
        {"forgotten, canceled", Drop::Forget, FailWith::Cancel, {}},
        {"dropped after succeeding", Drop::DropAfterEnd, FailWith::Nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case keeps the messages of one case out of the comparison of
        // the next.
        LogCapture capture;
        bool neighbourRan = false;
        auto failing = [](FailWith fail) -> Task<> {
            co_await NextFrame();
            if (fail == FailWith::Error) throw std::runtime_error("continuation failed");
            if (fail == FailWith::Cancel) throw OperationCanceled();
        };
        auto neighbour = [](bool& ran) -> Task<> {
            co_await NextFrame();
            ran = true;
        };
        Task<> task = failing(c.fail);
        // Started after the failing task, so it resumes behind it in the same phase and would not
        // run if the exception escaped into the frame loop.
        Task<> next = neighbour(neighbourRan);
        if (c.drop == Drop::Forget) std::move(task).Forget();
        // Assigning an empty task gives up the handle while the coroutine is still suspended; the
        // coroutine runs on and fails in the next step.
        if (c.drop == Drop::DropWhilePending) task = Task<>();
        StepFrames(1);
        EXPECT_TRUE(neighbourRan);  // queued after the failing one in the same phase
        // Here the failure has already happened while the handle was held, so it becomes
        // unobserved only when the handle goes.
        if (c.drop == Drop::DropAfterEnd) task = Task<>();
        StepFrames(1);
        // Comparing the whole list catches a missing message as well as a repeated one.
        // Cancellation and success must leave it empty.
        EXPECT_EQ(capture.Texts(LogLevel::Exception), c.logged);
    }
}

TEST_F(TaskTest, AwaitedFailureIsNotLoggedAgain) {
    LogCapture capture;
    auto failing = []() -> Task<> {
        co_await NextFrame();
        throw std::runtime_error("seen by the awaiter");
    };
    // The body reaches failing through the closure, even after a suspension, so the closure needs
    // a name and has to outlive the task. Calling a temporary lambda with captures would leave the
    // coroutine with a dangling closure.
    auto awaiting = [&]() -> Task<> {
        try {
            co_await failing();
        } catch (const std::runtime_error&) {
        }
    };
    Task<> task = awaiting();
    StepFrames(2);
    EXPECT_EQ(task.Status(), TaskStatus::Succeeded);
    EXPECT_TRUE(capture.Texts(LogLevel::Exception).empty());
}

TEST_F(TaskTest, DroppedTaskRunsOnToItsEnd) {
    int unwound = 0;
    int steps = 0;
    auto counting = [](int& count, int& destroyed) -> Task<> {
        // Lives in the coroutine frame, so the count it raises shows that the frame's locals were
        // destroyed.
        Testing::Sentinel sentinel(destroyed);
        for (int i = 0; i < 3; ++i) {
            co_await NextFrame();
            ++count;
        }
    };
    counting(steps, unwound).Forget();
    // Two frames more than the loop needs, so that a coroutine running past its end would show up
    // as a wrong count.
    StepFrames(5);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(unwound, 1);
}

TEST_F(TaskTest, WhenAllWaitsForEveryTaskThenReportsTheFirstFault) {
    auto after = [](int frames, FailWith fail, int value) -> Task<int> {
        for (int i = 0; i < frames; ++i) co_await NextFrame();
        // The frame count in the message tells which of several failing tasks was reported.
        if (fail == FailWith::Error) throw std::runtime_error("failed after " + std::to_string(frames));
        if (fail == FailWith::Cancel) throw OperationCanceled();
        co_return value;
    };
    struct Part {
        int frames;
        FailWith fail;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        TaskStatus expected;
        std::string message;  // of the fault
    };
    // In the fourth case the second task fails in frame 1 and the first in frame 3, yet "failed
    // after 3" is expected, because list order decides and not time. A cancellation is reported
    // only if no task faulted, even when it came earlier.
    const std::vector<Case> cases = {
        {"results in list order, not end order", {{3, FailWith::Nothing}, {1, FailWith::Nothing}, {2, FailWith::Nothing}},
         TaskStatus::Succeeded, ""},
        {"none", {}, TaskStatus::Succeeded, ""},
        {"an early fault still waits for the rest", {{1, FailWith::Error}, {3, FailWith::Nothing}}, TaskStatus::Faulted,
         "failed after 1"},
        {"first fault in list order", {{3, FailWith::Error}, {1, FailWith::Error}}, TaskStatus::Faulted, "failed after 3"},
        {"a fault wins over a cancellation", {{1, FailWith::Cancel}, {2, FailWith::Error}}, TaskStatus::Faulted,
         "failed after 2"},
        {"cancellation alone", {{1, FailWith::Nothing}, {2, FailWith::Cancel}}, TaskStatus::Canceled, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Task<int>> tasks;
        int longest = 0;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            // Each task starts here, so they all wait side by side. The value is the index in the
            // list, so the results 0, 1, 2 prove list order although the first case ends in the
            // order 1, 2, 0.
            tasks.push_back(after(c.parts[i].frames, c.parts[i].fail, static_cast<int>(i)));
            longest = std::max(longest, c.parts[i].frames);
        }
        Task<std::vector<int>> all = WhenAll(std::move(tasks));
        // The loop below gives up after 10 frames, so a combined task that never ends fails the
        // test instead of hanging it.
        const std::int64_t start = Time::FrameCount();
        while (all.Status() == TaskStatus::Pending && Time::FrameCount() - start < 10) StepFrames(1);
        // Exactly the longest wait: 3 frames for parts of 3, 1 and 2, also when an early one
        // faults, and 0 for the empty list, which is finished without a step.
        EXPECT_EQ(Time::FrameCount() - start, longest);
        ASSERT_EQ(all.Status(), c.expected);
        if (c.expected == TaskStatus::Succeeded) {
            std::vector<int> expected(c.parts.size());
            for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
            EXPECT_EQ(all.GetResultBlocking(0), expected);
        } else if (c.expected == TaskStatus::Faulted) {
            // EXPECT_THROW would check only the type, so the exception is caught by hand to
            // compare its message.
            try {
                all.GetResultBlocking(0);
                ADD_FAILURE() << "no fault";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
}

TEST_F(TaskTest, WhenAllOfVoidTasks) {
    std::vector<Task<>> tasks;
    // The closure is gone after this statement while the coroutine is still suspended. That is
    // allowed because the lambda captures nothing.
    tasks.push_back([]() -> Task<> { co_await Delay(0.5f); }());
    tasks.push_back([]() -> Task<> { co_await NextFrame(); }());
    Task<> all = WhenAll(std::move(tasks));
    StepFrames(1, kQuarter);
    // One step of 0.25 s ends the NextFrame task but only half of the 0.5 s delay, so the whole is
    // still pending; the second step completes it.
    EXPECT_EQ(all.Status(), TaskStatus::Pending);
    StepFrames(1, kQuarter);
    EXPECT_EQ(all.Status(), TaskStatus::Succeeded);
}

TEST_F(TaskTest, BlockingResultStepsFramesUntilTheTaskEnds) {
    auto delayed = []() -> Task<int> {
        co_await Delay(1.0f);
        co_return 9;
    };
    Task<int> task = delayed();
    // A delay of 1 s at 0.25 s a frame takes 4 frames, and the call stops stepping there, well
    // before its limit of 100.
    EXPECT_EQ(task.GetResultBlocking(100, kQuarter), 9);
    EXPECT_EQ(Time::FrameCount(), 4);

    Task<int> slow = delayed();
    // Two frames cover 0.5 s of the 1 s delay, so the limit is hit first. The next call goes on
    // from there and needs just the other two.
    EXPECT_THROW(slow.GetResultBlocking(2, kQuarter), InvalidOperation);
    EXPECT_EQ(slow.Status(), TaskStatus::Pending);
    EXPECT_EQ(slow.GetResultBlocking(2, kQuarter), 9);  // a bounded miss does not spend the result

    std::optional<std::string> insideFrame;
    // A blocking read steps frames itself, so it is refused while a frame is already running.
    auto hook = FrameLoop::AddHook(FramePhase::FrameStart, [&] {
        Task<int> inner = delayed();
        try {
            inner.GetResultBlocking();
        } catch (const InvalidOperation& error) {
            insideFrame = error.what();
        }
    });
    StepFrames(1);
    EXPECT_TRUE(insideFrame.has_value());
}

TEST_F(TaskTest, EmptyTaskRefusesEverything) {
    Task<int> empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_THROW(empty.Status(), InvalidOperation);
    EXPECT_THROW(empty.GetResultBlocking(0), InvalidOperation);
    auto awaiting = [](Task<int>& task) -> Task<> { co_await task; };
    // The refusal is raised inside the coroutine, so it does not reach this call but ends the
    // returned task as faulted, before any frame is stepped.
    Task<> failed = awaiting(empty);
    EXPECT_EQ(failed.Status(), TaskStatus::Faulted);
    EXPECT_THROW(failed.GetResultBlocking(0), InvalidOperation);
}

TEST_F(TaskTest, WorldResetCancelsEveryWaitAndUnwindsItsTask) {
    struct Case {
        const char* name;
        std::function<Task<>(CancellationToken)> wait;
    };
    const std::vector<Case> cases = {
        {"yield update", [](CancellationToken) -> Task<> { co_await Yield(); }},
        {"yield late", [](CancellationToken) -> Task<> { co_await Yield(ContinuationPhase::LateUpdate); }},
        {"next frame", [](CancellationToken) -> Task<> { co_await NextFrame(); }},
        {"delay", [](CancellationToken) -> Task<> { co_await Delay(100.0f); }},
        {"wait until", [](CancellationToken) -> Task<> { co_await WaitUntil([] { return false; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int unwound = 0;
        bool handlerSaw = false;
        // Takes the wait by value so that the function object stays alive in the coroutine frame
        // for as long as the coroutine it created.
        auto waiting = [](std::function<Task<>(CancellationToken)> wait, int& destroyed, bool& saw) -> Task<> {
            Testing::Sentinel sentinel(destroyed);
            try {
                co_await wait({});
            } catch (const OperationCanceled&) {
                saw = true;
                // Without the rethrow the task would end as succeeded, and the check for Canceled
                // would fail.
                throw;
            }
        };
        Task<> held = waiting(c.wait, unwound, handlerSaw);
        waiting(c.wait, unwound, handlerSaw).Forget();
        // No frame is stepped after the reset, so the waits have to be cancelled and their
        // handlers run before this call returns.
        FrameLoop::ResetWorld();
        EXPECT_EQ(held.Status(), TaskStatus::Canceled);
        EXPECT_TRUE(handlerSaw);
        EXPECT_EQ(unwound, 2);  // the forgotten one's frame is freed (the fixture counts frames)
    }
}

}  // namespace
}  // namespace Engine
