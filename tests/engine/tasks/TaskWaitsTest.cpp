/*
 * Pins down the frame, phase and thread in which each kind of wait resumes its coroutine. RunFrom
 * starts a wait at a chosen point of the frame, steps quarter-second frames until the probe has
 * resumed, and returns the distance in frames together with the phase, which a table of expected
 * values is compared against. The thread tests pass a ThreadTrace through coroutines that hop
 * between the main thread and the pool, and keep stepping frames until the task has ended. Other
 * tests fix the order within one frame and the refusal of invalid delays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskWaits.h"
#include "tests/engine/tasks/TasksFixture.h"

namespace Engine {
namespace {

using Testing::Actor;
using Testing::FramePoint;
using Testing::Now;

enum class StartIn { BetweenFrames, FrameStart, Update, LateUpdate };

class TaskWaitsTest : public Testing::TasksFixture {
protected:
    // Holds its own copy of wait, because the coroutine it creates may still need the function
    // object after a suspension. Awaiting that inner task adds no frame, so Now() gives the point
    // where the wait itself ended.
    static Task<> Probe(std::function<Task<>()> wait, std::optional<FramePoint>& resumed) {
        co_await wait();
        resumed = Now();
    }

    // Starts wait in frame 2 (or between frames 1 and 2) and reports where it resumed, with the
    // frame counted from the one it started in.
    FramePoint RunFrom(StartIn where, const std::function<Task<>()>& wait) {
        StepFrames(1, kQuarter);
        std::optional<FramePoint> resumed;
        Task<> probe;
        std::int64_t started = -1;
        // The start frame is stored before Probe is called, since a wait that is already satisfied
        // finishes inside that call.
        auto start = [&] {
            started = Time::FrameCount();
            probe = Probe(wait, resumed);
        };
        FrameHook hook;
        Actor& actor = SceneObject::Create("starter").AddComponent<Actor>();
        switch (where) {
            case StartIn::BetweenFrames:
                start();
                break;
            case StartIn::FrameStart:
                hook = FrameLoop::AddHook(FramePhase::FrameStart, [&] {
                    // The hook runs in each frame; without this check a later one would replace
                    // the running probe and move the start frame.
                    if (probe.IsEmpty()) start();
                });
                break;
            case StartIn::Update:
                actor.onUpdate = start;
                break;
            case StartIn::LateUpdate:
                actor.onLateUpdate = start;
                break;
        }
        // The bound of 12 frames, or 3 s, is well above the longest expected wait of 4 frames and
        // keeps a lost wakeup from hanging the test.
        for (int i = 0; i < 12 && !resumed; ++i) FrameLoop::Step(kQuarter);
        if (!resumed) return {};
        EXPECT_EQ(probe.Status(), TaskStatus::Succeeded);
        return {resumed->frame - started, resumed->phase};
    }
};

// Ends inside the call, so awaiting it must not suspend at all.
Task<> Finished() { co_return; }

TEST_F(TaskWaitsTest, FrameCountOfEveryAwaitable) {
    // The table also fixes what Now() reports inside component callbacks: a wait that ends at once
    // in Update gives UpdateContinuations, and one in LateUpdate gives LateContinuations. Only the
    // frame offset therefore tells "at once" from "in the next run of that phase".
    constexpr FramePhase kUpdate = FramePhase::UpdateContinuations;
    constexpr FramePhase kLate = FramePhase::LateContinuations;
    struct Case {
        const char* name;
        StartIn where;
        float timeScale;
        std::function<Task<>()> wait;
        FramePoint expected;  // frames after the start frame, and the phase
    };
    // Delays add up the frames after the start until the sum reaches the duration. At 0.25 s a
    // frame, 0.6 s needs 0.25, 0.5, 0.75, so 3 frames. At time scale 0.5 a frame adds 0.125 s of
    // scaled time, so 0.5 s takes 4 frames, while the unscaled and real-time clocks still take 2.
    // WaitUntil with frame 4 starts in frame 1 and so reports 4 - 1 = 3.
    const std::vector<Case> cases = {
        {"yield update, between frames", StartIn::BetweenFrames, 1, []() -> Task<> { co_await Yield(); }, {1, kUpdate}},
        {"yield update, frame start: same frame", StartIn::FrameStart, 1, []() -> Task<> { co_await Yield(); }, {0, kUpdate}},
        {"yield update, from Update: next frame", StartIn::Update, 1, []() -> Task<> { co_await Yield(); }, {1, kUpdate}},
        {"yield update, from LateUpdate", StartIn::LateUpdate, 1, []() -> Task<> { co_await Yield(); }, {1, kUpdate}},
        {"yield late, between frames", StartIn::BetweenFrames, 1,
         []() -> Task<> { co_await Yield(ContinuationPhase::LateUpdate); }, {1, kLate}},
        {"yield late, frame start", StartIn::FrameStart, 1,
         []() -> Task<> { co_await Yield(ContinuationPhase::LateUpdate); }, {0, kLate}},
        {"yield late, from Update: same frame", StartIn::Update, 1,
         []() -> Task<> { co_await Yield(ContinuationPhase::LateUpdate); }, {0, kLate}},
        {"yield late, from LateUpdate: next frame", StartIn::LateUpdate, 1,
         []() -> Task<> { co_await Yield(ContinuationPhase::LateUpdate); }, {1, kLate}},
        {"yield update twice: one frame per run", StartIn::FrameStart, 1,
         []() -> Task<> { co_await Yield(); co_await Yield(); }, {1, kUpdate}},
        {"next frame, between frames", StartIn::BetweenFrames, 1, []() -> Task<> { co_await NextFrame(); }, {1, kUpdate}},
        {"next frame, frame start: not this frame", StartIn::FrameStart, 1,
         []() -> Task<> { co_await NextFrame(); }, {1, kUpdate}},
        {"next frame, from Update", StartIn::Update, 1, []() -> Task<> { co_await NextFrame(); }, {1, kUpdate}},
        {"next frame, from LateUpdate", StartIn::LateUpdate, 1, []() -> Task<> { co_await NextFrame(); }, {1, kUpdate}},
        {"delay 0, frame start: never the same frame", StartIn::FrameStart, 1,
         []() -> Task<> { co_await Delay(0.0f); }, {1, kUpdate}},
        {"delay 0.5 scaled at 0.25 s a frame", StartIn::BetweenFrames, 1,
         []() -> Task<> { co_await Delay(0.5f); }, {2, kUpdate}},
        {"delay 0.5 scaled, from Update", StartIn::Update, 1, []() -> Task<> { co_await Delay(0.5f); }, {2, kUpdate}},
        {"delay 0.6 scaled rounds up to whole frames", StartIn::BetweenFrames, 1,
         []() -> Task<> { co_await Delay(0.6f); }, {3, kUpdate}},
        {"delay 0.5 scaled at time scale 0.5", StartIn::BetweenFrames, 0.5f,
         []() -> Task<> { co_await Delay(0.5f, DelayClock::Scaled); }, {4, kUpdate}},
        {"delay 0.5 unscaled at time scale 0.5", StartIn::BetweenFrames, 0.5f,
         []() -> Task<> { co_await Delay(0.5f, DelayClock::Unscaled); }, {2, kUpdate}},
        {"delay 0.5 real time at time scale 0.5", StartIn::BetweenFrames, 0.5f,
         []() -> Task<> { co_await Delay(0.5f, DelayClock::Realtime); }, {2, kUpdate}},
        {"wait until, already true: at once", StartIn::BetweenFrames, 1,
         []() -> Task<> { co_await WaitUntil([] { return true; }); }, {0, FramePhase::Idle}},
        {"wait until, already true, from LateUpdate", StartIn::LateUpdate, 1,
         []() -> Task<> { co_await WaitUntil([] { return true; }); }, {0, kLate}},
        {"wait until, true from frame 4 on", StartIn::BetweenFrames, 1,
         []() -> Task<> { co_await WaitUntil([] { return Time::FrameCount() >= 4; }); }, {3, kUpdate}},
        {"switch to main thread on it: at once", StartIn::Update, 1,
         []() -> Task<> { co_await SwitchToMainThread(); }, {0, kUpdate}},
        {"finished task: at once", StartIn::LateUpdate, 1, []() -> Task<> { co_await Finished(); }, {0, kLate}},
        {"nested task adds no frame", StartIn::BetweenFrames, 1,
         []() -> Task<> {
             co_await []() -> Task<> { co_await NextFrame(); }();
         },
         {1, kUpdate}},
        {"when all ends with its last task", StartIn::BetweenFrames, 1,
         []() -> Task<> {
             // The late yield ends one frame after the start and the delay two, so the expected
             // offset is the larger one, in the delay's phase.
             std::vector<Task<>> tasks;
             tasks.push_back([]() -> Task<> { co_await Delay(0.5f); }());
             tasks.push_back([]() -> Task<> { co_await Yield(ContinuationPhase::LateUpdate); }());
             co_await WhenAll(std::move(tasks));
         },
         {2, kUpdate}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the frame counter back as well, which the case that waits for frame 4 depends on.
        // The time scale is then set for each case, so that 0.5 does not carry over into the next.
        FrameLoop::ResetWorld();
        Time::SetTimeScale(c.timeScale);
        EXPECT_EQ(RunFrom(c.where, c.wait), c.expected);
    }
}

TEST_F(TaskWaitsTest, UpdateContinuationsRunBeforeStartAndUpdate) {
    std::vector<std::string> journal;
    class Logger : public Component {
    public:
        explicit Logger(std::vector<std::string>& journal) : journal_(journal) {}
        void Start() override { journal_.push_back("Start"); }
        void Update() override { journal_.push_back("Update"); }
        void LateUpdate() override { journal_.push_back("LateUpdate"); }

    private:
        std::vector<std::string>& journal_;
    };
    auto routine = [](std::vector<std::string>& out) -> Routine {
        co_await NextFrame();
        out.push_back("routine");
    };
    auto task = [](std::vector<std::string>& out, ContinuationPhase phase, const char* line) -> Task<> {
        co_await Yield(phase);
        out.push_back(line);
    };
    Logger& logger = SceneObject::Create("logger").AddComponent<Logger>(journal);
    RoutineHandle stepping = StartRoutine(logger, routine(journal));
    // Started in the opposite order to the one expected, so that the phase and not the order of
    // creation has to decide.
    Task<> late = task(journal, ContinuationPhase::LateUpdate, "late continuation");
    Task<> update = task(journal, ContinuationPhase::Update, "update continuation");
    StepFrames(1);
    // The routine was started before the update task but still runs after it, and both come ahead
    // of the component's first Start. Late continuations likewise come before LateUpdate.
    EXPECT_EQ(journal, (std::vector<std::string>{"update continuation", "routine", "Start", "Update",
                                                  "late continuation", "LateUpdate"}));
}

TEST_F(TaskWaitsTest, NegativeDelayFailsAtOnce) {
    int unwound = 0;
    auto timedLock = [](int& released, float seconds) -> Task<> {
        Testing::Sentinel lock(released);
        co_await Delay(seconds);
    };
    // The tiny negative value must not be rounded to zero, and NaN is neither below nor above
    // zero, so a plain less-than check would let it through.
    for (const float seconds : {-1.0f, -0.0001f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(seconds);
        Task<> task = timedLock(unwound, seconds);
        EXPECT_EQ(task.Status(), TaskStatus::Faulted);  // no frame stepped
        EXPECT_THROW(task.GetResultBlocking(0), std::out_of_range);
    }
    // One for each of the three values: the exception leaves the coroutine body and destroys its
    // local on the way out.
    EXPECT_EQ(unwound, 3);
}

// Written by a coroutine on whichever thread it is running on. The plain fields carry no lock, so
// the test reads them only after the task has ended; the two flags used while it is still running
// are atomic.
struct ThreadTrace {
    FramePoint started;
    bool ranOnWorker = false;
    FramePoint back;
    bool backOnMain = false;
    bool frameWaitOffMainRefused = false;
    // The test releases the awaited side only once the awaiting side is about to wait on it.
    std::atomic<bool> awaiting{true};
    std::atomic<bool> release{false};
};

Task<> HopToPoolAndBack(ThreadTrace& trace) {
    trace.started = Now();
    co_await SwitchToThreadPool();
    trace.ranOnWorker = !FrameLoop::IsMainThread();
    try {
        // Frame waits belong to the main thread, so this one throws instead of suspending, and the
        // coroutine carries on at the same place on the worker.
        co_await NextFrame();
    } catch (const InvalidOperation&) {
        trace.frameWaitOffMainRefused = true;
    }
    // The code after this runs in an update phase of the main thread, which makes reading Now()
    // meaningful again.
    co_await SwitchToMainThread();
    trace.back = Now();
    trace.backOnMain = FrameLoop::IsMainThread();
}

Task<int> EndsOnWorker(const std::atomic<bool>& release) {
    co_await SwitchToThreadPool();
    // Polls until the test lets it end, so that the awaiter is already suspended by then. The
    // count limits the wait to 100,000 sleeps of at least 20 microseconds, about 2 s or more,
    // after which the task ends anyway.
    for (int i = 0; i < 100'000 && !release; ++i) std::this_thread::sleep_for(std::chrono::microseconds(20));
    co_return 7;
}

Task<> AwaitsWorkerResult(ThreadTrace& trace) {
    trace.started = Now();
    // The awaited task ends on a worker, but this coroutine was suspended on the main thread and
    // is resumed there, in an update phase.
    const int value = co_await EndsOnWorker(trace.release);
    trace.back = Now();
    trace.backOnMain = FrameLoop::IsMainThread() && value == 7;
}

Task<int> EndsOnMain(const std::atomic<bool>& release) {
    // The condition is polled by the frame loop, so the task can end only while the test keeps
    // stepping frames.
    co_await WaitUntil([&release] { return release.load(); });
    co_return 7;
}

// Awaited from a worker, a task that ends on the main thread hands its awaiter back to a worker.
Task<> AwaitsMainResultOnWorker(ThreadTrace& trace) {
    trace.started = Now();
    // Cleared while still on the main thread, before the test can look at it, so that the release
    // is held back until the worker sets it again.
    trace.awaiting = false;
    // Has to start before the switch, because its frame wait would be refused on a worker.
    Task<int> onMain = EndsOnMain(trace.release);
    co_await SwitchToThreadPool();
    // If the task were released earlier, it could be finished before the await, which would then
    // go on at once and show nothing about the way back to a worker.
    trace.awaiting = true;
    const int value = co_await onMain;
    trace.ranOnWorker = !FrameLoop::IsMainThread() && value == 7;
    co_await SwitchToMainThread();
    trace.back = Now();
    trace.backOnMain = FrameLoop::IsMainThread();
}

TEST_F(TaskWaitsTest, ThreadSwitchReturnsToTheMainThreadOnALaterFrame) {
    struct Case {
        const char* name;
        StartIn where;
        // A plain function pointer rather than std::function, so that the checks at the end can
        // compare it to see which coroutine ran.
        Task<> (*run)(ThreadTrace&);
    };
    const std::vector<Case> cases = {
        {"switch back, started between frames", StartIn::BetweenFrames, HopToPoolAndBack},
        {"switch back, started at frame start", StartIn::FrameStart, HopToPoolAndBack},
        {"switch back, started in Update", StartIn::Update, HopToPoolAndBack},
        {"awaiting a task that ends on a worker", StartIn::FrameStart, AwaitsWorkerResult},
        {"a worker awaiting a task that ends on the main thread", StartIn::BetweenFrames, AwaitsMainResultOnWorker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLoop::ResetWorld();
        StepFrames(1);
        // Declared before the task, and so destroyed after it, because the coroutine holds a
        // reference to it.
        ThreadTrace trace;
        Task<> task;
        auto start = [&] { task = c.run(trace); };
        FrameHook hook;
        Actor& actor = SceneObject::Create("starter").AddComponent<Actor>();
        if (c.where == StartIn::BetweenFrames) start();
        if (c.where == StartIn::FrameStart) {
            hook = FrameLoop::AddHook(FramePhase::FrameStart, [&] {
                if (task.IsEmpty()) start();
            });
        }
        if (c.where == StartIn::Update) actor.onUpdate = start;
        // Workers need real time and not just frames, so each step is followed by a short sleep.
        // The limit of 2000 rounds allows at least 0.4 s before the test gives up.
        for (int i = 0; i < 2000 && (task.IsEmpty() || task.Status() == TaskStatus::Pending); ++i) {
            StepFrames(1);
            // Coroutines that never clear awaiting are released after the first step, since it
            // starts out true.
            if (trace.awaiting) trace.release = true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(task.Status(), TaskStatus::Succeeded);
        EXPECT_TRUE(trace.backOnMain);
        // Strictly later, even for a start at the beginning of a frame, where a plain Yield would
        // still resume in the same one.
        EXPECT_GT(trace.back.frame, trace.started.frame);
        EXPECT_EQ(trace.back.phase, FramePhase::UpdateContinuations);
        // AwaitsWorkerResult never leaves the main thread itself; only the task it awaits does, so
        // it leaves this field unset.
        if (c.run != AwaitsWorkerResult) {
            EXPECT_TRUE(trace.ranOnWorker);
        }
        if (c.run == HopToPoolAndBack) {
            EXPECT_TRUE(trace.frameWaitOffMainRefused);
        }
    }
}

}  // namespace
}  // namespace Engine
