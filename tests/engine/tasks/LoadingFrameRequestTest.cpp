// While the frame loop is loading, waits that end ask for the next frame at once, so that a
// start-up sequence goes on without sleeping out a frame per step; a routine that only polls
// frame after frame asks for nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/Task.h"
#include "engine/tasks/TaskCompletionSource.h"
#include "engine/tasks/TaskWaits.h"
#include "tests/engine/tasks/TasksFixture.h"

namespace Engine {
namespace {

// Runs the tests with loading switched on. The switch belongs to the frame loop and not to the
// fixture, so it is turned off again before the base class tears down.
class LoadingFrameRequestTest : public Testing::TasksFixture {
protected:
    void SetUp() override {
        TasksFixture::SetUp();
        FrameLoop::SetLoading(true);
    }
    void TearDown() override {
        FrameLoop::SetLoading(false);
        TasksFixture::TearDown();
    }
    /// Steps frames; for each, whether it asked for the next one early.
    static std::vector<bool> Requests(int frames) {
        std::vector<bool> requested;
        for (int i = 0; i < frames; ++i) {
            FrameLoop::Step(kQuarter);
            // Read straight after the step, so each entry tells what that one frame asked for.
            requested.push_back(FrameLoop::IsEarlyFrameRequested());
        }
        return requested;
    }
};

TEST_F(LoadingFrameRequestTest, RoutinesAskForTheNextFrameWhenAWaitEndsOrTheNextStepBegins) {
    struct Case {
        const char* name;
        std::function<Routine(bool& flag)> body;
        // One entry per frame; its length also sets how many frames are stepped.
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {"a progress poll asks for nothing",
         [](bool& flag) -> Routine {
             while (!flag) co_await NextFrame();
         },
         {false, false, false}},
        {"a wait that ended goes on in the next frame",
         [](bool& flag) -> Routine {
             // Set before the wait, so the condition holds the first time it is checked.
             flag = true;
             co_await WaitUntil([&flag] { return flag; });
             co_await NextFrame();
             co_await NextFrame();
         },
         {true, false, false}},
        {"a sequence of frame waits",
         [](bool&) -> Routine {
             // Frames 1 and 2 each end a wait and begin another, so both ask. Frame 3 ends the
             // last wait and the routine with it, leaving nothing to hurry for.
             co_await NextFrame();
             co_await NextFrame();
             co_await NextFrame();
         },
         {true, true, false}},
        {"a delay asks only when it is over",
         [](bool&) -> Routine {
             // The delay is 0.5 s, so frame 1 leaves it running and frame 2 ends it and asks.
             // Frame 3 merely finishes the routine.
             co_await Delay(2 * kQuarter);
             co_await NextFrame();
         },
         {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's owner and routine, whose requests would otherwise mix with
        // this case's.
        FrameLoop::ResetWorld();
        bool flag = false;
        Component& owner = SceneObject::Create("owner").AddComponent<Testing::Actor>();
        StartRoutine(owner, c.body(flag));
        EXPECT_EQ(Requests(static_cast<int>(c.expected.size())), c.expected);
    }
}

// Holds the flag by reference across frames, so the flag must outlive the task.
Task<> PollForever(const bool& flag) {
    while (!flag) co_await NextFrame();
}

Task<> HopToPoolAndBack() {
    co_await SwitchToThreadPool();
    co_await SwitchToMainThread();
}

TEST_F(LoadingFrameRequestTest, TasksAskWhenAWorkerHandsBackOrACompletionComesLate) {
    bool flag = false;
    Task<> polling = PollForever(flag);
    // Shows that the poll alone asks for nothing, so the request awaited below has to come from
    // the worker's hand-back.
    EXPECT_EQ(Requests(3), (std::vector<bool>{false, false, false}));
    flag = true;

    Task<> hop = HopToPoolAndBack();
    // The worker runs in its own time and no frame is stepped meanwhile. The loop gives it 10000
    // sleeps of at least 1 ms, some ten seconds, before the test fails.
    for (int i = 0; i < 10000 && !FrameLoop::IsEarlyFrameRequested(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(FrameLoop::IsEarlyFrameRequested()) << "the hand-back from the worker asked for no frame";
    // The hand-back only queues the rest of the task; it takes a frame on the main thread to
    // finish it.
    FrameLoop::Step(kQuarter);
    EXPECT_EQ(hop.Status(), TaskStatus::Succeeded);

    TaskCompletionSource<int> source;
    Task<int> answer = source.GetTask();
    auto late = FrameLoop::AddHook(FramePhase::NetworkSend, [&source] {
        // The hook runs in both frames stepped below, and the result may be set just once.
        if (!source.IsCompleted()) source.SetResult(7);
    });
    EXPECT_EQ(Requests(1), std::vector<bool>{true});
    Requests(1);
    EXPECT_EQ(answer.Status(), TaskStatus::Succeeded);
}

TEST_F(LoadingFrameRequestTest, OutsideLoadingNothingIsAsked) {
    // Undoes what SetUp switched on; everything else stays as in the other tests.
    FrameLoop::SetLoading(false);
    bool flag = true;
    Component& owner = SceneObject::Create("owner").AddComponent<Testing::Actor>();
    StartRoutine(owner, [](bool& ready) -> Routine {
        co_await WaitUntil([&ready] { return ready; });
        co_await NextFrame();
    }(flag));
    // With loading on, a wait ending ahead of another one would ask for a frame; here neither
    // frame does.
    EXPECT_EQ(Requests(2), (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace Engine
