#pragma once
// Engine fixture that also fails a test when a coroutine frame outlives it (after the world
// reset of the tear-down), plus small helpers shared by the task and routine tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/core/Component.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Time.h"
#include "engine/tasks/CoroutineFrames.h"
#include "tests/support/EngineFixture.h"

namespace Engine::Testing {

class TasksFixture : public EngineFixture {
protected:
    /// Exact in binary, so that delays sum without rounding.
    static constexpr float kQuarter = 0.25f;

    void SetUp() override {
        EngineFixture::SetUp();
        Time::SetTimeScale(1.0f);
        framesBefore_ = CoroutineFrames::Live();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        Time::SetTimeScale(1.0f);
        EXPECT_EQ(CoroutineFrames::Live(), framesBefore_) << "a coroutine frame outlived the test";
    }

private:
    std::int64_t framesBefore_ = 0;
};

/// Where in a frame something is done or observed.
struct FramePoint {
    std::int64_t frame = -1;
    FramePhase phase = FramePhase::Idle;
    bool operator==(const FramePoint&) const = default;
};
inline FramePoint Now() { return {Time::FrameCount(), FrameLoop::CurrentPhase()}; }
inline std::ostream& operator<<(std::ostream& out, const FramePoint& point) {
    return out << "frame " << point.frame << " phase " << static_cast<int>(point.phase);
}

/// Runs a one-shot action from its Start, Update or LateUpdate.
class Actor : public Component {
public:
    std::function<void()> onStart;
    std::function<void()> onUpdate;
    std::function<void()> onLateUpdate;
    void Start() override { Run(onStart); }
    void Update() override { Run(onUpdate); }
    void LateUpdate() override { Run(onLateUpdate); }

private:
    static void Run(std::function<void()>& action) {
        if (action) std::exchange(action, nullptr)();
    }
};

/// Keeps count of how many of it were destroyed: proves that a coroutine's frame was unwound.
struct Sentinel {
    explicit Sentinel(int& destroyed) : destroyed_(&destroyed) {}
    Sentinel(const Sentinel&) = delete;
    Sentinel& operator=(const Sentinel&) = delete;
    ~Sentinel() { ++*destroyed_; }
    int* destroyed_;
};

}  // namespace Engine::Testing
