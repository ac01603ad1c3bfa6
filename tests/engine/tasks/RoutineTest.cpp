/*
 * Checks the timing, lifetime and failures of routines. StartRoutine runs a routine at once up to
 * its first wait, and later frames carry it on until it ends, is stopped, throws or loses its
 * owner. Most tests count steps or record frame numbers, and use a Sentinel to see that the
 * coroutine frame is destroyed exactly once. A nested routine or task is awaited by its parent,
 * which receives its exceptions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/TaskCompletionSource.h"
#include "tests/engine/tasks/TasksFixture.h"

namespace Engine {
namespace {

using Testing::Actor;
using Testing::Sentinel;

class RoutineTest : public Testing::TasksFixture {
protected:
    Actor& NewOwner(const char* name = "owner") { return SceneObject::Create(name).AddComponent<Actor>(); }
};

// Logs the frame of every step it runs.
Routine Steps(std::function<Routine(std::vector<std::int64_t>&)> body, std::vector<std::int64_t>& steps) {
    // The body is a by-value parameter, so the lambda and what it captured stay alive in this
    // coroutine's frame while the nested routine runs.
    co_await body(steps);
}

TEST_F(RoutineTest, FrameCountOfEveryWait) {
    using Body = std::function<Routine(std::vector<std::int64_t>&)>;
    // Each case gives a routine body, the time scale to run it at and the frames in which its
    // marks must fall.
    struct Case {
        const char* name;
        float timeScale;
        Body body;
        std::vector<std::int64_t> expected;  // frames of the steps; frame 1 is the start, between frames 1 and 2
    };
    const auto mark = [](std::vector<std::int64_t>& steps) { steps.push_back(Time::FrameCount()); };
    const std::vector<Case> cases = {
        {"next frame, twice", 1,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             mark(s);
             co_await NextFrame();
             mark(s);
             co_await NextFrame();
             mark(s);
         },
         {1, 2, 3}},
        {"scaled seconds at 0.25 s a frame", 1,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             // The routine starts after frame 1, and two frames of 0.25 s make up the 0.5 s, so it
             // goes on in frame 3.
             co_await Delay(0.5f);
             mark(s);
         },
         {3}},
        {"scaled seconds at time scale 0.5", 0.5f,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             // At half speed a frame adds 0.125 s, so 0.5 s takes four frames and ends in frame 5.
             co_await Delay(0.5f);
             mark(s);
         },
         {5}},
        {"real seconds ignore the time scale", 0.5f,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             // Real time still advances 0.25 s a frame, so two frames are enough, as at full
             // speed.
             co_await Delay(0.5f, DelayClock::Realtime);
             mark(s);
         },
         {3}},
        {"until an operation is done", 1,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             co_await WaitUntil([] { return Time::FrameCount() >= 4; });
             mark(s);
         },
         {4}},
        {"a task done in this frame's continuations", 1,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             const int value = co_await []() -> Task<int> {
                 co_await NextFrame();
                 co_return 2;
             }();
             // Packs the frame and the task's value into one number: frame 2 and value 2 give 22.
             // A parent resumed one frame late would give 32.
             s.push_back(Time::FrameCount() * 10 + value);
         },
         {22}},
        {"a task done already: no step spent", 1,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             // The task never suspends, so the parent goes on within the starting step, still in
             // frame 1.
             co_await []() -> Task<> { co_return; }();
             mark(s);
         },
         {1}},
        {"nested routine runs to its end, then the parent goes on", 1,
         [mark](std::vector<std::int64_t>& s) -> Routine {
             co_await [](std::vector<std::int64_t>& inner) -> Routine {
                 inner.push_back(Time::FrameCount());
                 co_await NextFrame();
                 inner.push_back(Time::FrameCount());
             }(s);
             // Runs in the same frame in which the child ended, hence the second 2 in the expected
             // list.
             mark(s);
             co_await NextFrame();
             mark(s);
         },
         {1, 2, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected frames are absolute numbers, so the count has to start over for each case.
        FrameLoop::ResetWorld();
        Time::SetTimeScale(c.timeScale);
        // Makes frame 1 pass before the routine starts; the expected lists rely on it.
        StepFrames(1, kQuarter);
        std::vector<std::int64_t> steps;
        RoutineHandle handle = StartRoutine(NewOwner(), Steps(c.body, steps));
        // The limit of 8 frames turns a wait that never ends into a failed check instead of a
        // hang.
        for (int i = 0; i < 8 && handle.IsRunning(); ++i) StepFrames(1, kQuarter);
        EXPECT_FALSE(handle.IsRunning());
        EXPECT_EQ(steps, c.expected);
    }
}

TEST_F(RoutineTest, StartedFromStartOrUpdateStepsFirstAtOnceThenFromTheNextFrame) {
    for (const bool fromStart : {true, false}) {
        SCOPED_TRACE(fromStart ? "from Start" : "from Update");
        FrameLoop::ResetWorld();
        // The routine and the callback hold references to these locals, and the loop stays inside
        // the iteration that declares them.
        std::vector<std::int64_t> steps;
        auto counting = [](std::vector<std::int64_t>& out) -> Routine {
            for (;;) {
                out.push_back(Time::FrameCount());
                co_await NextFrame();
            }
        };
        Actor& owner = NewOwner();
        RoutineHandle handle;
        (fromStart ? owner.onStart : owner.onUpdate) = [&] { handle = StartRoutine(owner, counting(steps)); };
        StepFrames(3);
        // Frame 1 appears once: the step made by StartRoutine inside it is not followed by a
        // second one in the same frame.
        EXPECT_EQ(steps, (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_TRUE(handle.IsRunning());
    }
}

TEST_F(RoutineTest, StoppedWithItsComponentOrObjectWithoutRunningFurther) {
    // Each case destroys the owner in another way, directly or through an object above it, and
    // gives the steps expected in total.
    struct Case {
        const char* name;
        std::function<void(Actor& owner, SceneObject& parent)> destroy;
        int steps;  // a deferred destruction leaves the owner alive for the next frame's step
    };
    const std::vector<Case> cases = {
        {"component destroyed", [](Actor& owner, SceneObject&) { Destroy(owner); }, 4},
        {"component destroyed at once", [](Actor& owner, SceneObject&) { DestroyImmediate(owner); }, 3},
        {"object destroyed", [](Actor& owner, SceneObject&) { Destroy(owner.Owner()); }, 4},
        {"object destroyed at once", [](Actor& owner, SceneObject&) { DestroyImmediate(owner.Owner()); }, 3},
        {"parent object destroyed", [](Actor&, SceneObject& parent) { Destroy(parent); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int unwound = 0;
        int steps = 0;
        auto forever = [](int& count, int& destroyed) -> Routine {
            Sentinel sentinel(destroyed);
            for (;;) {
                ++count;
                co_await NextFrame();
            }
        };
        SceneObject& parent = SceneObject::Create("parent");
        // The owner sits on a child object, so that destroying the parent takes it along.
        Actor& owner = SceneObject::Create("child", &parent.GetTransform()).AddComponent<Actor>();
        RoutineHandle handle = StartRoutine(owner, forever(steps, unwound));
        StepFrames(2);
        // One step at the start and one in each of the two frames.
        EXPECT_EQ(steps, 3);
        c.destroy(owner, parent);
        StepFrames(3);
        // Destroyed at once, the routine stays at 3 steps; a deferred destruction lets the next
        // frame add a fourth.
        EXPECT_EQ(steps, c.steps);
        // The count must be exactly 1: 0 would mean a leaked coroutine frame, 2 one that was
        // unwound twice.
        EXPECT_EQ(unwound, 1);
        EXPECT_FALSE(handle.IsRunning());
    }
}

TEST_F(RoutineTest, OwnerDestroyedInsideItsOwnStepEndsIt) {
    int unwound = 0;
    int steps = 0;
    auto selfDestroying = [](Actor& owner, int& count, int& destroyed) -> Routine {
        Sentinel sentinel(destroyed);
        co_await NextFrame();
        ++count;
        // The routine is executing while its owner goes away, so its frame cannot be freed under
        // it yet. It runs on to the next wait and ends there, which leaves the second increment
        // unreached.
        DestroyImmediate(owner.Owner());
        co_await NextFrame();
        ++count;
    };
    Actor& owner = NewOwner();
    RoutineHandle handle = StartRoutine(owner, selfDestroying(owner, steps, unwound));
    StepFrames(3);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(unwound, 1);
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(RoutineTest, StopByHandle) {
    int unwound = 0;
    int steps = 0;
    // Passed by reference into the routine, which uses it to stop itself.
    RoutineHandle self;
    auto stepping = [](int& count, int& destroyed, RoutineHandle& handle, bool stopItself) -> Routine {
        Sentinel sentinel(destroyed);
        for (;;) {
            ++count;
            // The count is 2 in the first step after the start, by which time the handle has been
            // assigned.
            if (stopItself && count == 2) {
                handle.Stop();
                ++count;  // runs on to the next wait
            }
            co_await NextFrame();
        }
    };
    Actor& owner = NewOwner();
    RoutineHandle outside = StartRoutine(owner, stepping(steps, unwound, self, false));
    // Copies refer to the same routine, so stopping through one shows in the other.
    RoutineHandle copy = outside;
    StepFrames(1);
    copy.Stop();
    EXPECT_EQ(unwound, 1);  // the frame is destroyed at once
    EXPECT_FALSE(outside.IsRunning());
    StepFrames(2);
    // One step at the start and one in the first frame; the two frames after the stop add none.
    EXPECT_EQ(steps, 2);
    outside.Stop();  // ended already: nothing

    steps = 0;
    self = StartRoutine(owner, stepping(steps, unwound, self, true));
    StepFrames(3);
    // Counts 1 at the start and 2 in the next frame, then 3 because a routine that stops itself
    // runs on to its next wait.
    EXPECT_EQ(steps, 3);
    // The total carries on from the first routine, so 2 means this one was unwound once as well.
    EXPECT_EQ(unwound, 2);
    EXPECT_FALSE(self.IsRunning());
    // A handle that refers to no routine reports not running, and stopping it does nothing.
    RoutineHandle none;
    EXPECT_FALSE(none.IsRunning());
    none.Stop();
}

TEST_F(RoutineTest, FailureIsLoggedAndEndsOnlyThatRoutine) {
    // Each case fails at another depth; the logged list is empty where the parent catches the
    // exception itself.
    struct Case {
        const char* name;
        std::function<Routine()> failing;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"thrown in a step",
         []() -> Routine {
             co_await NextFrame();
             throw std::runtime_error("step failed");
         },
         {"step failed"}},
        {"thrown in a nested routine",
         []() -> Routine {
             // The child's exception comes out of this co_await in the parent, and being uncaught
             // there it ends the parent too.
             co_await []() -> Routine {
                 co_await NextFrame();
                 throw std::runtime_error("child failed");
             }();
         },
         {"child failed"}},
        {"caught from a nested routine",
         []() -> Routine {
             // A try block around the co_await is enough to handle a child's failure, so nothing
             // reaches the log.
             try {
                 co_await []() -> Routine {
                     co_await NextFrame();
                     throw std::runtime_error("child failed");
                 }();
             } catch (const std::runtime_error&) {
             }
         },
         {}},
        {"an awaited task failed",
         []() -> Routine {
             // A failed task passes its exception to the awaiting routine just as a nested routine
             // does.
             co_await []() -> Task<> {
                 co_await NextFrame();
                 throw std::runtime_error("task failed");
             }();
         },
         {"task failed"}},
        {"a wait's condition threw",
         []() -> Routine { co_await WaitUntil([]() -> bool { throw std::runtime_error("condition failed"); }); },
         {"condition failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps the messages of earlier cases out of the comparison.
        LogCapture capture;
        int neighbourSteps = 0;
        auto neighbour = [](int& count) -> Routine {
            for (;;) {
                co_await NextFrame();
                ++count;
            }
        };
        Actor& owner = NewOwner();
        RoutineHandle failing = StartRoutine(owner, c.failing());
        RoutineHandle other = StartRoutine(owner, neighbour(neighbourSteps));
        StepFrames(3);
        EXPECT_FALSE(failing.IsRunning());
        // The neighbour shares the owner and was started later, yet it steps in all three frames
        // despite the failure beside it.
        EXPECT_EQ(neighbourSteps, 3);
        EXPECT_EQ(capture.Texts(LogLevel::Exception), c.logged);
        // The neighbour loops forever with a reference to a counter local to this iteration, so it
        // has to end before the counter does.
        other.Stop();
    }
}

TEST_F(RoutineTest, MisuseThrows) {
    Actor& owner = NewOwner();
    auto empty = []() -> Routine { co_return; };
    // A default Routine holds no coroutine to run.
    EXPECT_THROW(StartRoutine(owner, Routine()), InvalidOperation);

    Actor& dead = NewOwner("dead");
    DestroyImmediate(dead);
    EXPECT_THROW(StartRoutine(dead, empty()), InvalidOperation);

    TaskCompletionSource<int> source;
    Task<int> task = source.GetTask();
    // Catches the misuse error and keeps its text, so the test can tell which of the two awaits
    // was refused.
    auto awaitTwice = [](Task<int>& shared, std::string& error) -> Routine {
        try {
            co_await shared;
        } catch (const InvalidOperation& e) {
            error = e.what();
        }
    };
    std::string first;
    std::string second;
    RoutineHandle a = StartRoutine(owner, awaitTwice(task, first));
    RoutineHandle b = StartRoutine(owner, awaitTwice(task, second));
    // The second await is refused in the starting step, before a frame runs, while the first keeps
    // waiting undisturbed.
    EXPECT_EQ(second, "a task can be awaited only once");
    EXPECT_TRUE(first.empty());
    // Completes the task so that the first routine, which holds its only await, can finish in the
    // next frame.
    source.SetResult(1);
    StepFrames(1);
    EXPECT_FALSE(a.IsRunning());
}

}  // namespace
}  // namespace Engine
