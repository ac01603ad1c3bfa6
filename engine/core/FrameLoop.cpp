#include "engine/core/FrameLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/LogSecrets.h"
#include "engine/core/Messages.h"
#include "engine/core/World.h"

namespace Engine {

namespace detail {
constinit std::atomic<bool> framesLoading{false};
}  // namespace detail

namespace {

// Idle is the last enumerator, so its value, 8, counts the phases before it and sizes the arrays;
// Idle itself has no slot.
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
    std::vector<std::uint64_t> watchedIds;  // the hook of each watched descriptor, same index
    std::vector<int> watchedFds;
    std::vector<pollfd> sleepFds;  // kept: the loading sleep polls every frame
};

// Shared with other threads: requests come from workers and the host's reader.
struct EarlyFrame {
    std::atomic<bool> requested{false};
    // Non-blocking, so draining it when nothing was written returns at once instead of stalling
    // the loop.
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // ends the loop's own sleep
    std::mutex interruptMutex;
    std::function<void()> interruptIdleWait;  // ends the idle wait's sleep
};

EarlyFrame& Early() {
    static EarlyFrame* early = new EarlyFrame();  // never destroyed: workers may request late
    return *early;
}

LoopState& Loop() {
    // Never destroyed, so a FrameHook held by a static object can still reset itself at exit.
    static LoopState* state = new LoopState();
    return *state;
}

// Made while the library loads, so the main thread is the loading thread rather than whichever
// thread happens to ask first.
[[maybe_unused]] const bool kLoopMadeAtLoad = (Loop(), true);

// Marks the phase as begun before its hooks run, so a hook that asks HasPhaseBegun about its own
// phase gets true.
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

// Called at the end of Step, when no hook list is being walked; erasing during RunHooks would
// shift the entries under its index.
void DropRemovedHooks() {
    LoopState& loop = Loop();
    if (!loop.hooksRemoved) return;
    for (auto& hooks : loop.hooks) {
        hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [](const HookEntry& h) { return h.removed; }),
                    hooks.end());
    }
    loop.hooksRemoved = false;
}

// Only deltaTime and scaledTime follow timeScale: a delta of 0.02 at scale 0.5 adds 0.01 to
// scaledTime but 0.02 to unscaledTime and realtime.
void AdvanceClock(float unscaledDelta) {
    TimeState& time = World::Get().time;
    time.frameCount += 1;
    time.unscaledDeltaTime = unscaledDelta;
    time.deltaTime = unscaledDelta * time.timeScale;
    time.unscaledTime += unscaledDelta;
    time.scaledTime += time.deltaTime;
    time.realtime += unscaledDelta;
}

// Spends scaled time in whole fixed steps and carries the rest over. With a fixed step of 0.02, an
// empty accumulator and a deltaTime of 0.05, two steps run and about 0.01 waits for the next
// frame. A deltaTime of 1.0 is worth 50 steps, but 8 run and the remainder is dropped.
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
        // Removes the hook held so far before taking over the other's; without the self check,
        // assigning a hook to itself would remove it.
        Reset();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

// Hook entries are only marked here, because a hook may drop itself or another while RunHooks
// walks the list. Hooks and watched descriptors draw ids from one counter, so an id names one or
// the other.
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
    const auto watched = std::find(loop.watchedIds.begin(), loop.watchedIds.end(), id_);
    if (watched != loop.watchedIds.end()) {
        // The two lists are matched by index and must shrink together. The descriptor goes first,
        // since erasing the id invalidates the iterator the index comes from.
        loop.watchedFds.erase(loop.watchedFds.begin() + (watched - loop.watchedIds.begin()));
        loop.watchedIds.erase(watched);
    }
    id_ = 0;
}

FrameHook FrameLoop::AddHook(FramePhase phase, std::function<void()> hook, int order) {
    LoopState& loop = Loop();
    auto& hooks = loop.hooks[static_cast<int>(phase)];
    const std::uint64_t id = loop.nextHookId++;
    // Finds the place after the last entry of equal order, which keeps the order of adding: with
    // orders 0, 0, 5, a new 0 goes in at index 2.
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
    Early().requested = false;  // this frame handles what was ready before it began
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

// Each delta runs from one frame's start to the next, so it includes the sleep; the first is close
// to zero. The calling thread becomes the main thread. Quit is checked before each frame, so a
// frame in which it is requested still completes.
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
        // The deadline counts from the frame's start, so the time Step took comes out of the
        // sleep: at 60 frames per second it lies 16,666,666 ns after the start.
        SleepUntil(frameStart + std::chrono::nanoseconds(1'000'000'000 / rate));
    }
    return Application::IsQuitRequested() ? Application::ExitCode() : 0;
}

void FrameLoop::SleepUntil(std::chrono::steady_clock::time_point deadline) {
    if (Application::IsQuitRequested()) return;  // nothing comes after this frame
    EarlyFrame& early = Early();
    if (FrameLoop::IsLoading() && early.requested.exchange(false)) return;
    if (Loop().idleWait) {
        FrameLoop::IdleWait wait = Loop().idleWait;  // copy: it may replace itself
        Guarded([&] { wait(deadline); });
    }
    if (!FrameLoop::IsLoading()) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    // Loading: sleep on the wake descriptor and the watched ones, whichever comes first.
    std::vector<pollfd>& fds = Loop().sleepFds;
    fds.assign(1, {early.wakeFd, POLLIN, 0});
    for (int fd : Loop().watchedFds) fds.push_back({fd, POLLIN, 0});
    while (!early.requested) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count())) <= 0) continue;
        if (std::any_of(fds.begin() + 1, fds.end(), [](const pollfd& fd) { return fd.revents != 0; })) break;
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(early.wakeFd, &count, sizeof count);
    }
    early.requested = false;
}

void FrameLoop::SetIdleWait(IdleWait wait, std::function<void()> interrupt) {
    Loop().idleWait = std::move(wait);
    // The interrupt is called from requesting threads, so it is swapped under the mutex; the wait
    // itself belongs to the main thread.
    std::lock_guard lock(Early().interruptMutex);
    Early().interruptIdleWait = std::move(interrupt);
}

void FrameLoop::SetLoading(bool loading) {
    detail::framesLoading = loading;
    if (!loading) Early().requested = false;
}

void FrameLoop::RequestEarlyFrame() {
    EarlyFrame& early = Early();
    if (!FrameLoop::IsLoading() || early.requested.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(early.wakeFd, &one, sizeof one);
    std::lock_guard lock(early.interruptMutex);
    if (early.interruptIdleWait) early.interruptIdleWait();
}

bool FrameLoop::IsEarlyFrameRequested() { return IsLoading() && Early().requested; }

// The descriptor is only polled, not owned: the caller closes it, and drops the returned hook to
// end the watch.
FrameHook FrameLoop::WatchWhileIdle(int fd) {
    LoopState& loop = Loop();
    const std::uint64_t id = loop.nextHookId++;
    loop.watchedIds.push_back(id);
    loop.watchedFds.push_back(fd);
    return FrameHook(id);
}

std::span<const int> FrameLoop::WatchedWhileIdle() { return Loop().watchedFds; }

FramePhase FrameLoop::CurrentPhase() { return Loop().phase; }

// During LateContinuations, for example, FrameStart gives true and NetworkSend false. Between
// frames the marks of the last frame are still set, hence the check for Idle.
bool FrameLoop::HasPhaseBegun(FramePhase phase) {
    const LoopState& loop = Loop();
    if (loop.phase == FramePhase::Idle || phase == FramePhase::Idle) return false;
    return loop.begun[static_cast<int>(phase)];
}

bool FrameLoop::IsMainThread() { return std::this_thread::get_id() == Loop().mainThread; }

// The event fires last, so subscribers drop their state against a world that is already empty.
// Hooks, watched descriptors and the idle wait are not cleared here.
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
