#pragma once
// The main thread's frame. Each frame, in this order:
//   1. FrameStart: posted messages are delivered, then FrameStart hooks (host messages, network poll);
//   2. fixed steps as the fixed clock requires: FixedStep hooks, then FixedUpdate callbacks;
//   3. update: UpdateContinuations hooks, then Start of new components, then Update by execution order;
//   4. late update: LateContinuations hooks, then LateUpdate by execution order;
//   5. NetworkSend hooks;  6. ParticleSimulation hooks, then Render hooks (before-render passes per camera);
//   7. EndOfFrame: deferred destruction (destroy callbacks run here), then EndOfFrame hooks.
// Exceptions thrown by callbacks or hooks are logged at exception level and the frame goes on.
//
//     Engine::FrameLoop::Step(1.0f / 60);            // tests: one frame on a hand-driven clock
//     int code = Engine::FrameLoop::Run();            // executables: real clock until Quit
//     auto hook = Engine::FrameLoop::AddHook(Engine::FramePhase::FrameStart, [] { Poll(); });
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "engine/core/Event.h"

namespace Engine {

enum class FramePhase : std::uint8_t {
    FrameStart,
    FixedStep,
    UpdateContinuations,
    LateContinuations,
    NetworkSend,
    ParticleSimulation,
    Render,
    EndOfFrame,
    Idle,  ///< between frames
};

/// Removes its hook when dropped.
class FrameHook {
public:
    FrameHook() = default;
    explicit FrameHook(std::uint64_t id) : id_(id) {}
    FrameHook(FrameHook&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    FrameHook& operator=(FrameHook&& other) noexcept;
    FrameHook(const FrameHook&) = delete;
    FrameHook& operator=(const FrameHook&) = delete;
    ~FrameHook() { Reset(); }
    void Reset();
    /// Keeps the hook for the rest of the process.
    void Release() { id_ = 0; }

private:
    std::uint64_t id_ = 0;
};

class FrameLoop {
public:
    /// Runs one frame; unscaledDeltaSeconds advances the clock (real time included).
    static void Step(float unscaledDeltaSeconds);
    /// Runs frames against the real clock at Application::TargetFrameRate() until
    /// Application::Quit or maxFrames; returns the exit code given to Quit (0 otherwise).
    static int Run(std::optional<std::int64_t> maxFrames = std::nullopt);

    /// Run calls the idle wait in place of its sleep between frames, with the next frame's
    /// deadline; it may return early (Run then sleeps the rest). One at a time; an empty one
    /// removes it. Step never calls it.
    /// While loading, the wait returns as soon as IsEarlyFrameRequested() is true; interrupt (any
    /// thread) wakes it for that.
    using IdleWait = std::function<void(std::chrono::steady_clock::time_point deadline)>;
    static void SetIdleWait(IdleWait wait, std::function<void()> interrupt = {});

    /// While loading (the start-up), Run does not sleep out a frame after which a routine can go
    /// on at once: RequestEarlyFrame starts the next frame now. Outside loading the target rate
    /// holds and requests are ignored.
    static void SetLoading(bool loading);
    /// Inline and relaxed: the task layer asks on every await whether loading bookkeeping is due.
    static bool IsLoading() noexcept;
    /// Any thread: something the next frame handles is ready (a hand-back from a worker, a
    /// finished transfer, a queued operation). Honoured only while loading.
    static void RequestEarlyFrame();
    static bool IsEarlyFrameRequested();
    /// Descriptors (a network socket) whose input also ends the sleep while loading; idle waits
    /// poll them with their own. Main thread.
    [[nodiscard]] static FrameHook WatchWhileIdle(int fd);
    static std::span<const int> WatchedWhileIdle();

    /// Hooks of one phase run in ascending order, then in the order they were added.
    [[nodiscard]] static FrameHook AddHook(FramePhase phase, std::function<void()> hook, int order = 0);

    static FramePhase CurrentPhase();
    /// True when the frame now running (or, between frames, the next one) has already begun
    /// the given phase: a wait for that phase then belongs to the following frame.
    static bool HasPhaseBegun(FramePhase phase);
    static bool IsMainThread();

    /// Destroys every object, unloads every scene and resets time: a clean world for tests.
    /// Layers that keep per-frame state subscribe to WorldReset() to drop it.
    static void ResetWorld();
    static Event<>& WorldReset();

private:
    static void SleepUntil(std::chrono::steady_clock::time_point deadline);
};

namespace detail {
extern std::atomic<bool> framesLoading;
}  // namespace detail

inline bool FrameLoop::IsLoading() noexcept { return detail::framesLoading.load(std::memory_order_relaxed); }

}  // namespace Engine
