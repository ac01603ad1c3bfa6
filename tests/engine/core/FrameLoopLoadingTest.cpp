/*
 * Checks when the frame loop cuts short its wait between frames. While loading is on, a request
 * for an early frame, made directly, by a posted message or from another thread, ends or skips the
 * wait; otherwise the frame rate holds. The fixture replaces the wait with a counter, and two
 * tests put in a wait of their own or the loop's real sleep. Loading, rate and wait are shared
 * static settings, so TearDown restores them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Messages.h"
#include "engine/core/Time.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

using Clock = std::chrono::steady_clock;

// Frames of a whole second: a sleep that is not skipped shows in the idle wait's calls.
class FrameLoopLoadingTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        rate_ = Application::TargetFrameRate();
        Application::SetTargetFrameRate(1);
        // Captures the fixture, so TearDown must remove it before the fixture is destroyed.
        FrameLoop::SetIdleWait([this](Clock::time_point) { ++idleWaits_; });
    }
    void TearDown() override {
        FrameLoop::SetIdleWait({});
        FrameLoop::SetLoading(false);
        Application::SetTargetFrameRate(rate_);
        EngineFixture::TearDown();
    }

    int idleWaits_ = 0;
    int rate_ = 0;
};

TEST_F(FrameLoopLoadingTest, WhileLoadingARequestSkipsTheSleepAndAQuitNeverWaits) {
    FrameLoop::SetLoading(true);
    // Frames 1 and 2 ask for an early frame and frame 3 quits without asking, so the zero waits
    // expected below cover both ways of skipping one.
    auto hook = FrameLoop::AddHook(FramePhase::LateContinuations, [] {
        if (Time::FrameCount() < 3) {
            FrameLoop::RequestEarlyFrame();
        } else {
            Application::Quit(0);
        }
    });
    EXPECT_EQ(FrameLoop::Run(), 0);
    EXPECT_EQ(Time::FrameCount(), 3);
    EXPECT_EQ(idleWaits_, 0);
}

TEST_F(FrameLoopLoadingTest, OutsideLoadingRequestsAreIgnoredAndTheRateHolds) {
    // At 200 frames a second a frame lasts 5 ms, so three full waits take about 15 ms and not
    // three seconds.
    Application::SetTargetFrameRate(200);
    auto hook = FrameLoop::AddHook(FramePhase::LateContinuations, [] {
        FrameLoop::RequestEarlyFrame();
        Messages::Post("nobody", "Nothing", "");
    });
    FrameLoop::Run(3);
    EXPECT_FALSE(FrameLoop::IsEarlyFrameRequested());
    // One wait for each of the three frames, although each asked for an early frame and posted a
    // message.
    EXPECT_EQ(idleWaits_, 3);
}

TEST_F(FrameLoopLoadingTest, EachFrameStartsWithoutARequestAndAPostedMessageMakesOne) {
    FrameLoop::SetLoading(true);
    // Made before the frame, so Step must clear it.
    FrameLoop::RequestEarlyFrame();
    FrameLoop::Step(0.01f);
    EXPECT_FALSE(FrameLoop::IsEarlyFrameRequested());
    Messages::Post("nobody", "Nothing", "");
    EXPECT_TRUE(FrameLoop::IsEarlyFrameRequested());
    FrameLoop::SetLoading(false);
    // Turning loading off also drops the request that the message had just made.
    EXPECT_FALSE(FrameLoop::IsEarlyFrameRequested());
}

TEST_F(FrameLoopLoadingTest, ARequestFromAnotherThreadEndsTheIdleWaitThroughItsInterrupt) {
    FrameLoop::SetLoading(true);
    // Lets the worker hold back until the wait has begun; an earlier request would skip the wait
    // and leave nothing to interrupt.
    std::atomic<bool> waiting{false};
    std::atomic<int> interrupts{0};
    bool endedByRequest = false;
    FrameLoop::SetIdleWait(
        [&](Clock::time_point deadline) {
            waiting = true;
            // The deadline bounds the polling, so a lost request fails the test instead of hanging
            // it.
            while (!FrameLoop::IsEarlyFrameRequested() && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            endedByRequest = FrameLoop::IsEarlyFrameRequested();
        },
        [&] { ++interrupts; });
    std::thread worker([&] {
        while (!waiting) std::this_thread::yield();
        FrameLoop::RequestEarlyFrame();
    });
    // The first frame ends in the wait and the second one quits, so there is exactly one wait to
    // interrupt.
    auto hook = FrameLoop::AddHook(FramePhase::FrameStart, [] {
        if (Time::FrameCount() == 2) Application::Quit(0);
    });
    FrameLoop::Run();
    // Joined before the checks, because the main thread may see the request before the worker has
    // finished calling the interrupt.
    worker.join();
    EXPECT_TRUE(endedByRequest);
    EXPECT_EQ(interrupts, 1);
}

TEST_F(FrameLoopLoadingTest, InputOnAWatchedDescriptorEndsTheLoopsOwnSleep) {
    // An empty function puts the loop's own sleep back in place of the counter.
    FrameLoop::SetIdleWait({});
    FrameLoop::SetLoading(true);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    {
        // The handle keeps the descriptor on the watch list until the block ends, which is before
        // the pipe is closed.
        FrameHook watch = FrameLoop::WatchWhileIdle(pipeFds[0]);
        ASSERT_EQ(FrameLoop::WatchedWhileIdle().size(), 1u);
        EXPECT_EQ(FrameLoop::WatchedWhileIdle()[0], pipeFds[0]);
        // The byte is written before the loop runs and never read, so the descriptor is ready as
        // soon as the sleep starts.
        ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
        // A one-second frame that ends at once: the second frame sees the shortest of deltas.
        auto hook = FrameLoop::AddHook(FramePhase::FrameStart, [] {
            if (Time::FrameCount() == 2) Application::Quit(0);
        });
        FrameLoop::Run();
        // With frames of one second, a delta below half a second shows that the sleep ended early.
        EXPECT_LT(Time::UnscaledDeltaTime(), 0.5f);
    }
    EXPECT_TRUE(FrameLoop::WatchedWhileIdle().empty());
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

}  // namespace
}  // namespace Engine
