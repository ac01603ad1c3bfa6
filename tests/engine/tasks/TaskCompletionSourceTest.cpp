/*
 * Checks when and how the task of a TaskCompletionSource ends, and what its awaiter sees. The
 * coroutine Await turns each kind of ending into a string and notes the frame and phase it resumed
 * in, writing both into variables owned by the test body. The tests then complete, cancel or
 * destroy the source and step frames by hand, because the awaiter resumes in the next run of the
 * update phase and not inside the call that completes the source.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/CancellationTokenSource.h"
#include "engine/tasks/TaskCompletionSource.h"
#include "tests/engine/tasks/TasksFixture.h"

namespace Engine {
namespace {

using Testing::Actor;
using Testing::FramePoint;
using Testing::Now;

class TaskCompletionSourceTest : public Testing::TasksFixture {};

enum class CompleteIn { BetweenFrames, FrameStart, Update, LateUpdate };

// The task is taken by value so that the coroutine frame owns it, but resumed and outcome are kept
// as references and have to outlive the returned task.
Task<> Await(Task<std::string> task, std::optional<FramePoint>& resumed, std::string& outcome) {
    try {
        outcome = co_await std::move(task);
    } catch (const OperationCanceled&) {
        outcome = "canceled";
    } catch (const std::exception& error) {
        outcome = error.what();
    }
    // Reached after success, cancellation and failure alike, so a value here means that the
    // awaiter has run.
    resumed = Now();
}

TEST_F(TaskCompletionSourceTest, AwaitersResumeInTheNextRunOfTheUpdatePhase) {
    using Source = TaskCompletionSource<std::string>;
    struct Case {
        const char* name;
        CompleteIn where;
        std::function<void(Source&)> complete;
        FramePoint expected;  // frames after the completion's frame
        std::string outcome;
    };
    const auto result = [](Source& s) { s.SetResult("loaded"); };
    const std::vector<Case> cases = {
        {"between frames", CompleteIn::BetweenFrames, result, {1, FramePhase::UpdateContinuations}, "loaded"},
        {"from a frame-start poll: same frame", CompleteIn::FrameStart, result, {0, FramePhase::UpdateContinuations},
         "loaded"},
        {"from Update: next frame", CompleteIn::Update, result, {1, FramePhase::UpdateContinuations}, "loaded"},
        {"from LateUpdate: next frame", CompleteIn::LateUpdate, result, {1, FramePhase::UpdateContinuations}, "loaded"},
        {"exception", CompleteIn::FrameStart,
         [](Source& s) { s.SetException(std::make_exception_ptr(std::runtime_error("load failed"))); },
         {0, FramePhase::UpdateContinuations}, "load failed"},
        {"canceled", CompleteIn::Update, [](Source& s) { s.SetCanceled(); }, {1, FramePhase::UpdateContinuations},
         "canceled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLoop::ResetWorld();
        StepFrames(1);
        Source source;
        std::optional<FramePoint> resumed;
        std::string outcome;
        Task<> awaiting = Await(source.GetTask(), resumed, outcome);
        std::int64_t completedIn = -1;
        // Reads the frame before completing, as the base from which the expected offset is
        // counted.
        auto complete = [&] {
            completedIn = Time::FrameCount();
            c.complete(source);
        };
        FrameHook hook;
        Actor& actor = SceneObject::Create("operation").AddComponent<Actor>();
        if (c.where == CompleteIn::BetweenFrames) complete();
        if (c.where == CompleteIn::FrameStart) {
            hook = FrameLoop::AddHook(FramePhase::FrameStart, [&] {
                // The hook runs in each frame and a second completion would throw, so completedIn
                // also serves as the "already done" flag.
                if (completedIn < 0) complete();
            });
        }
        if (c.where == CompleteIn::Update) actor.onUpdate = complete;
        if (c.where == CompleteIn::LateUpdate) actor.onLateUpdate = complete;
        for (int i = 0; i < 5 && !resumed; ++i) StepFrames(1);
        ASSERT_TRUE(resumed.has_value());
        // Completing in Update of frame 2 comes after that frame's update continuations, so the
        // awaiter resumes in frame 3 and the offset is 3 - 2 = 1. Completing at the start of frame
        // 2 is still ahead of them and gives 0.
        EXPECT_EQ((FramePoint{resumed->frame - completedIn, resumed->phase}), c.expected);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(source.IsCompleted());
    }
}

TEST_F(TaskCompletionSourceTest, DestroyedBeforeCompletingCancelsItsTask) {
    std::optional<FramePoint> resumed;
    std::string outcome;
    Task<> awaiting;
    {
        // Only the source is local to this block; the awaiting task outlives it, so leaving the
        // block is what ends the awaited task.
        TaskCompletionSource<std::string> source;
        awaiting = Await(source.GetTask(), resumed, outcome);
    }
    StepFrames(1);
    EXPECT_EQ(outcome, "canceled");
    // Await catches the cancellation, so its own task ends normally.
    EXPECT_EQ(awaiting.Status(), TaskStatus::Succeeded);

    TaskCompletionSource<int> neverTaken;  // its task is freed with it (the fixture counts frames)
}

TEST_F(TaskCompletionSourceTest, MisuseThrows) {
    TaskCompletionSource<> source;
    Task<> task = source.GetTask();
    EXPECT_THROW((void)source.GetTask(), InvalidOperation);
    // The null exception is refused without completing the source, which is why SetResult still
    // works afterwards.
    EXPECT_THROW(source.SetException(nullptr), std::invalid_argument);
    source.SetResult();
    EXPECT_THROW(source.SetResult(), InvalidOperation);
    EXPECT_THROW(source.SetCanceled(), InvalidOperation);
    EXPECT_EQ(task.Status(), TaskStatus::Pending);  // awaiters resume in the update phase
    StepFrames(1);
    EXPECT_EQ(task.Status(), TaskStatus::Succeeded);
}

// The pattern for operations of other layers: cancel the operation through the token and let the
// source report it.
TEST_F(TaskCompletionSourceTest, CancelledThroughARegisteredToken) {
    CancellationTokenSource cancel;
    TaskCompletionSource<std::string> operation;
    bool aborted = false;
    Subscription onCancel = cancel.Token().Register([&] {
        aborted = true;
        operation.SetCanceled();
    });
    std::optional<FramePoint> resumed;
    std::string outcome;
    Task<> awaiting = Await(operation.GetTask(), resumed, outcome);
    StepFrames(2);
    EXPECT_FALSE(resumed.has_value());
    // Cancel runs the registered callback before it returns, so aborted is set at once, while the
    // awaiter still needs the next frame.
    cancel.Cancel();
    EXPECT_TRUE(aborted);
    StepFrames(1);
    EXPECT_EQ(outcome, "canceled");
}

}  // namespace
}  // namespace Engine
