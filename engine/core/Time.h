#pragma once
// Frame time, updated by the frame loop at the start of each frame. Main thread.
#include <cstdint>

namespace Engine {

class Time {
public:
    /// Scaled seconds of this frame (unscaled times the time scale).
    static float DeltaTime();
    static float UnscaledDeltaTime();
    static float TimeScale();
    static void SetTimeScale(float scale);
    /// Scaled and unscaled seconds since the first frame, at the start of this frame.
    static double ScaledTime();
    static double UnscaledTime();
    /// Seconds on the loop's clock now (the hand-driven clock in tests), independent of scaling.
    static double RealtimeSinceStartup();
    static double TimeSinceSceneLoad();
    static float FixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    /// Frames begun so far (1 during the first frame).
    static std::int64_t FrameCount();
    static bool InFixedStep();
};

}  // namespace Engine
