#include "engine/core/FrameLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/LogSecrets.h"
#include "engine/core/Messages.h"
#include "engine/core/World.h"

namespace Engine {
namespace {

constexpr int kPhaseCount = static_cast<int>(FramePhase::Idle);
constexpr int kMaxFixedStepsPerFrame = 8;
constexpr int kDefaultFrameRate = 60;

struct HookEntry {
    std::uint64_t id;
    int order;
    std::function<void()> run;
    bool removed = false;
};

struct LoopState {
    std::vector<HookEntry> hooks[kPhaseCount];
    bool begun[kPhaseCount] = {};
    bool hooksRemoved = false;
    FramePhase phase = FramePhase::Idle;
    std::uint64_t nextHookId = 1;
    std::thread::id mainThread = std::this_thread::get_id();
    FrameLoop::IdleWait idleWait;
};

LoopState& Loop() {
    static LoopState* state = new LoopState();
    return *state;
}

// Made while the library loads, so the main thread is the loading thread rather than whichever
// thread happens to ask first.
[[maybe_unused]] const bool kLoopMadeAtLoad = (Loop(), true);

void Begin(FramePhase phase) {
    LoopState& loop = Loop();
    loop.phase = phase;
    loop.begun[static_cast<int>(phase)] = true;
}

void RunHooks(FramePhase phase) {
    auto& hooks = Loop().hooks[static_cast<int>(phase)];
    // Index loop: a hook may add hooks (they join at the end) or remove some (marked only).
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        if (hooks[i].removed) continue;
        std::function<void()> run = hooks[i].run;  // copy: the vector may grow meanwhile
        Guarded(run);
    }
}

void DropRemovedHooks() {
    LoopState& loop = Loop();
    if (!loop.hooksRemoved) return;
    for (auto& hooks : loop.hooks) {
        hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [](const HookEntry& h) { return h.removed; }),
                    hooks.end());
    }
    loop.hooksRemoved = false;
}

void AdvanceClock(float unscaledDelta) {
    TimeState& time = World::Get().time;
    time.frameCount += 1;
    time.unscaledDeltaTime = unscaledDelta;
    time.deltaTime = unscaledDelta * time.timeScale;
    time.unscaledTime += unscaledDelta;
    time.scaledTime += time.deltaTime;
    time.realtime += unscaledDelta;
}

void RunFixedSteps(World& world) {
    TimeState& time = world.time;
    time.fixedAccumulator += time.deltaTime;
    int steps = 0;
    while (time.fixedAccumulator >= time.fixedDeltaTime && steps < kMaxFixedStepsPerFrame) {
        time.inFixedStep = true;
        RunHooks(FramePhase::FixedStep);
        world.Dispatch(World::kFixed);
        time.inFixedStep = false;
        time.fixedAccumulator -= time.fixedDeltaTime;
        ++steps;
    }
    // A long stall does not turn into a burst of catch-up steps.
    if (steps == kMaxFixedStepsPerFrame) time.fixedAccumulator = 0.0;
}

}  // namespace

FrameHook& FrameHook::operator=(FrameHook&& other) noexcept {
    if (this != &other) {
        Reset();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void FrameHook::Reset() {
    if (id_ == 0) return;
    LoopState& loop = Loop();
    for (auto& hooks : loop.hooks) {
        for (HookEntry& entry : hooks) {
            if (entry.id == id_) {
                entry.removed = true;
                loop.hooksRemoved = true;
            }
        }
    }
    id_ = 0;
}

FrameHook FrameLoop::AddHook(FramePhase phase, std::function<void()> hook, int order) {
    LoopState& loop = Loop();
    auto& hooks = loop.hooks[static_cast<int>(phase)];
    const std::uint64_t id = loop.nextHookId++;
    auto at = std::upper_bound(hooks.begin(), hooks.end(), order,
                               [](int value, const HookEntry& entry) { return value < entry.order; });
    // Inserting before the running index would replay a hook; new hooks of the running phase
    // always go last.
    if (loop.phase == phase) at = hooks.end();
    hooks.insert(at, HookEntry{id, order, std::move(hook)});
    return FrameHook(id);
}

void FrameLoop::Step(float unscaledDeltaSeconds) {
    World& world = World::Get();
    LoopState& loop = Loop();
    std::fill(std::begin(loop.begun), std::end(loop.begun), false);
    AdvanceClock(unscaledDeltaSeconds);

    Begin(FramePhase::FrameStart);
    Messages::DeliverPosted();
    RunHooks(FramePhase::FrameStart);

    Begin(FramePhase::FixedStep);
    RunFixedSteps(world);

    Begin(FramePhase::UpdateContinuations);
    RunHooks(FramePhase::UpdateContinuations);
    world.RunStarts();
    world.Dispatch(World::kUpdate);

    Begin(FramePhase::LateContinuations);
    RunHooks(FramePhase::LateContinuations);
    world.Dispatch(World::kLate);

    Begin(FramePhase::NetworkSend);
    RunHooks(FramePhase::NetworkSend);
    Begin(FramePhase::ParticleSimulation);
    RunHooks(FramePhase::ParticleSimulation);
    Begin(FramePhase::Render);
    RunHooks(FramePhase::Render);

    Begin(FramePhase::EndOfFrame);
    world.RunDeferredDestroys();
    RunHooks(FramePhase::EndOfFrame);
    world.ReclaimGraveyard();
    DropRemovedHooks();
    loop.phase = FramePhase::Idle;
}

int FrameLoop::Run(std::optional<std::int64_t> maxFrames) {
    using Clock = std::chrono::steady_clock;
    Loop().mainThread = std::this_thread::get_id();
    auto last = Clock::now();
    for (std::int64_t frame = 0; !maxFrames || frame < *maxFrames; ++frame) {
        if (Application::IsQuitRequested()) break;
        const int rate = Application::TargetFrameRate() > 0 ? Application::TargetFrameRate() : kDefaultFrameRate;
        const auto frameStart = Clock::now();
        Step(std::chrono::duration<float>(frameStart - last).count());
        last = frameStart;
        const auto deadline = frameStart + std::chrono::nanoseconds(1'000'000'000 / rate);
        if (Loop().idleWait) {
            FrameLoop::IdleWait wait = Loop().idleWait;  // copy: it may replace itself
            Guarded([&] { wait(deadline); });
        }
        std::this_thread::sleep_until(deadline);
    }
    return Application::IsQuitRequested() ? Application::ExitCode() : 0;
}

void FrameLoop::SetIdleWait(IdleWait wait) { Loop().idleWait = std::move(wait); }

FramePhase FrameLoop::CurrentPhase() { return Loop().phase; }

bool FrameLoop::HasPhaseBegun(FramePhase phase) {
    const LoopState& loop = Loop();
    if (loop.phase == FramePhase::Idle || phase == FramePhase::Idle) return false;
    return loop.begun[static_cast<int>(phase)];
}

bool FrameLoop::IsMainThread() { return std::this_thread::get_id() == Loop().mainThread; }

void FrameLoop::ResetWorld() {
    World& world = World::Get();
    world.Reset();
    world.time = TimeState{};
    Messages::DiscardPosted();
    LogSecrets::ClearForTests();  // a session's token belongs to its world
    WorldReset().Invoke();
}

Event<>& FrameLoop::WorldReset() {
    static Event<>* event = new Event<>();
    return *event;
}

}  // namespace Engine
