/*
 * Covers awaiting an asset operation as a task, where ResultAsync yields the asset or throws the
 * failure and WaitAsync only waits for the end. The fixture publishes sample content and
 * configures a folder source, and test controls delay or hold completions so that a task is still
 * waiting when the handle is released or the wait is cancelled. Tasks advance only as frames are
 * stepped, which Finish does until the task has settled.
 */
#include "engine/assets/AssetAwait.h"

#include <gtest/gtest.h>

#include <thread>

#include "AssetsTestFixture.h"
#include "engine/core/FrameLoop.h"
#include "engine/tasks/CancellationTokenSource.h"

namespace Engine {
namespace {

using namespace std::chrono_literals;

class AssetAwaitTest : public Testing::AssetsTestFixture {
protected:
    void SetUp() override {
        AssetsTestFixture::SetUp();
        Publish(Testing::SampleContent());
        ConfigureFolder();
    }
    template <typename T>
    T Finish(Task<T>& task) {
        // Stepping comes first because the awaited operation completes on frames; once the task
        // has left Pending, fetching the result returns the value or rethrows the task's
        // exception.
        StepUntil([&] { return task.Status() != TaskStatus::Pending; });
        return task.GetResultBlocking(1);
    }
};

TEST_F(AssetAwaitTest, ResultAsyncGivesTheResultOrThrowsTheFailure) {
    Assets::TestControls().SetLatencyFrames(2);
    auto load = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    Task<std::shared_ptr<ObjectTemplate>> task = ResultAsync(load);
    EXPECT_EQ(Finish(task)->Name(), "Menu");

    auto missing = Assets::LoadAssetAsync<ObjectTemplate>("ui/none");
    Task<std::shared_ptr<ObjectTemplate>> failing = ResultAsync(missing);
    try {
        Finish(failing);
        ADD_FAILURE() << "no error";
    } catch (const AssetOperationError& e) {
        EXPECT_EQ(std::string(e.what()), "No asset or label is named \"ui/none\"");
    }
    Assets::Release(load);
    Assets::Release(missing);
}

TEST_F(AssetAwaitTest, ReleaseDuringTheWaitEndsItAndCancelLeavesTheOperationRunning) {
    // With completions held, neither load can finish by itself, so what ends each wait below is
    // the release or the cancel.
    Assets::TestControls().SetHoldCompletions(true);
    auto released = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    Task<std::shared_ptr<ObjectTemplate>> throwing = ResultAsync(released);
    Task<> quiet = WaitAsync(released);
    // One frame passes with both waits outstanding before the handle goes away beneath them.
    FrameLoop::Step(1.0f / 60);
    Assets::Release(released);
    EXPECT_THROW(Finish(throwing), AssetOperationError);
    Finish(quiet);  // the non-throwing wait just ends

    auto held = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    CancellationTokenSource source;
    Task<> canceled = WaitAsync(held, source.Token());
    FrameLoop::Step(1.0f / 60);
    source.Cancel();
    EXPECT_THROW(Finish(canceled), OperationCanceled);
    // Cancelling ended the wait alone: the handle stays valid, and the load succeeds one frame
    // after the hold is lifted.
    EXPECT_TRUE(held.IsValid());
    Assets::TestControls().ReleaseHeld();
    FrameLoop::Step(1.0f / 60);
    EXPECT_TRUE(held.Succeeded());
    Assets::Release(held);
}

}  // namespace
}  // namespace Engine
