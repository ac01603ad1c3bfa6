/*
 * Builds a timed locker, registers it with its owner and starts a detached task that disposes it
 * when the time is up. The task keeps only a weak reference, so a pending release does not prolong
 * the locker's life.
 */
#include "src/core/player_interaction/TimedInputLocker.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/player_interaction/InputLockerSystem.h"

namespace GameCode::Character {
namespace {

// Holds the locker weakly: once it was disposed and let go by everyone, the release finds nothing.
Engine::Task<> ReleaseAfterAsync(std::weak_ptr<TimedInputLocker> weak, float duration) {
    co_await Engine::Delay(duration, Engine::DelayClock::Scaled);
    if (auto locker = weak.lock()) locker->Dispose();
}

}  // namespace

std::shared_ptr<TimedInputLocker> TimedInputLocker::Create(InputLockerSystem& owner, std::string lockerId,
                                                           float duration, bool onlyBlocksMovement) {
    // Written as a negated comparison because NaN fails every comparison: a plain test for less
    // than 0 would let it through. Zero is accepted.
    if (!(duration >= 0.0f)) {
        throw std::invalid_argument(fmt::format("timed input locker: the duration must be 0 or more seconds, not {}", duration));
    }
    auto locker = std::make_shared<TimedInputLocker>(owner, std::move(lockerId), duration, onlyBlocksMovement);
    owner.AddTimed(locker);
    // The id was moved into the locker, so it is read back from there. The line is a run-time
    // format and must accept the id, the seconds and the count, or fmt throws.
    Engine::Log::Info(fmt::format(fmt::runtime(InputLockerSystem::kCreatedTimedLine), locker->LockerId(), duration,
                                  owner.ActiveLockerCount()));
    ReleaseAfterAsync(locker, duration).Forget();
    return locker;
}

}  // namespace GameCode::Character
