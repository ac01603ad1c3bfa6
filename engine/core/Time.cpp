/*
 * Answers time queries from the one TimeState held by the World, so nothing is cached here and a
 * setter's new value shows in the next read.
 */
#include "engine/core/Time.h"

#include <stdexcept>

#include "engine/core/World.h"

namespace Engine {
namespace {
TimeState& State() { return World::Get().time; }
}  // namespace

// Inside a fixed step this gives the fixed delta, so code called from there advances by the step,
// not by the frame.
float Time::DeltaTime() { return State().inFixedStep ? State().fixedDeltaTime : State().deltaTime; }
float Time::UnscaledDeltaTime() { return State().unscaledDeltaTime; }
float Time::TimeScale() { return State().timeScale; }
void Time::SetTimeScale(float scale) {
    // The negated test also rejects NaN, which fails every ordered comparison.
    if (!(scale >= 0.0f)) throw std::invalid_argument("the time scale must be zero or positive");
    State().timeScale = scale;
}
double Time::ScaledTime() { return State().scaledTime; }
double Time::UnscaledTime() { return State().unscaledTime; }
double Time::RealtimeSinceStartup() { return State().realtime; }
double Time::TimeSinceSceneLoad() { return State().scaledTime - State().sceneLoadTime; }
float Time::FixedDeltaTime() { return State().fixedDeltaTime; }
void Time::SetFixedDeltaTime(float seconds) {
    if (!(seconds > 0.0f)) throw std::invalid_argument("the fixed step must be positive");
    State().fixedDeltaTime = seconds;
}
std::int64_t Time::FrameCount() { return State().frameCount; }
bool Time::InFixedStep() { return State().inFixedStep; }

}  // namespace Engine
