/*
 * Keeps one shared list of active input lockers and answers the blocking queries from it. The
 * creating calls build a locker, append it and log the new total; because the list holds its own
 * reference, a locker stays active after the caller drops the pointer, until it is disposed.
 * Removal goes the other way round: the release calls only invoke Dispose on the lockers, and an
 * entry leaves the list when Dispose calls back into RemoveLocker. That callback changes the list
 * during a release, which shapes both release loops.
 */
#include "src/core/player_interaction/InputLockerSystem.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/tasks/TaskWaits.h"
#include "src/core/player_interaction/InputLocker.h"
#include "src/core/player_interaction/TimedInputLocker.h"

namespace GameCode::Character {

// Hands the pointer out by reference so that Instance() can fill it, while the two existence
// queries read the same slot without creating anything.
InputLockerSystem*& InputLockerSystem::InstanceSlot() {
    static InputLockerSystem* instance = nullptr;
    return instance;
}

InputLockerSystem& InputLockerSystem::Instance() {
    InputLockerSystem*& slot = InstanceSlot();
    // Never destroyed: lockers may still be disposed while the process shuts down.
    if (slot == nullptr) slot = new InputLockerSystem();
    return *slot;
}

bool InputLockerSystem::InstanceExists() { return InstanceSlot() != nullptr; }

bool InputLockerSystem::TryGetInstance(InputLockerSystem*& instance) {
    // The argument is overwritten even on failure, so a caller's earlier pointer becomes null when
    // no system exists.
    instance = InstanceSlot();
    return instance != nullptr;
}

bool InputLockerSystem::IsFullyLocked() const {
    // With one movement-only locker this gives false while IsInputLocked() gives true; adding one
    // full locker makes both true. An empty list gives false.
    for (const auto& locker : _activeLockers) {
        if (!locker->OnlyBlocksMovement()) return true;
    }
    return false;
}

void InputLockerSystem::Add(std::shared_ptr<IInputLocker> locker) { _activeLockers.push_back(std::move(locker)); }

std::shared_ptr<IInputLocker> InputLockerSystem::CreateLocker(std::string lockerId) {
    auto locker = std::make_shared<InputLocker>(*this, std::move(lockerId), false);
    Add(locker);
    // The id is read back from the locker because lockerId was moved from above. The total already
    // counts the new locker, since Add ran first.
    Engine::Log::Info(fmt::format(fmt::runtime(kCreatedFullLine), locker->LockerId(), ActiveLockerCount()));
    return locker;
}

std::shared_ptr<IInputLocker> InputLockerSystem::CreateMovementOnlyLocker(std::string lockerId) {
    auto locker = std::make_shared<InputLocker>(*this, std::move(lockerId), true);
    Add(locker);
    Engine::Log::Info(fmt::format(fmt::runtime(kCreatedMovementLine), locker->LockerId(), ActiveLockerCount()));
    return locker;
}

void InputLockerSystem::CheckDuration(float duration) {
    // Written as a negated comparison so that NaN is refused too: every comparison with NaN is
    // false, which a plain "duration < 0" test would let through. Zero and positive infinity pass.
    if (!(duration >= 0.0f)) {
        throw std::invalid_argument(fmt::format("timed input locker: the duration must be 0 or more seconds, not {}", duration));
    }
}

std::shared_ptr<IInputLocker> InputLockerSystem::CreateTimedLocker(std::string lockerId, float duration,
                                                                   bool onlyBlocksMovement) {
    CheckDuration(duration);
    // There is no Add here because Create lists the locker itself through AddTimed. A second entry
    // would outlive the first Dispose, as RemoveLocker erases one entry per call.
    auto locker = TimedInputLocker::Create(*this, std::move(lockerId), duration, onlyBlocksMovement);
    return locker;
}

Engine::Task<> InputLockerSystem::CreateTimedLockerAsync(std::string lockerId, float duration, bool onlyBlocksMovement) {
    // This function is not a coroutine, so the check throws straight to the caller and the locker
    // is listed before the task is returned. Only the waiting happens in HoldForAsync.
    CheckDuration(duration);
    auto locker = onlyBlocksMovement ? CreateMovementOnlyLocker(std::move(lockerId)) : CreateLocker(std::move(lockerId));
    return HoldForAsync(std::move(locker), duration);
}

// The locker is taken by value so that the coroutine frame owns a reference across the wait; a
// reference parameter could dangle once the caller has returned.
Engine::Task<> InputLockerSystem::HoldForAsync(std::shared_ptr<IInputLocker> locker, float duration) {
    try {
        co_await Engine::Delay(duration, Engine::DelayClock::Scaled);
    } catch (...) {
        locker->Dispose();
        throw;
    }
    locker->Dispose();
}

void InputLockerSystem::ReleaseAll() {
    const auto snapshot = _activeLockers;  // disposing removes from the list
    for (const auto& locker : snapshot) locker->Dispose();
}

void InputLockerSystem::ReleaseById(std::string_view lockerId) {
    // From the back, so that removals behind the walk skip nothing.
    for (std::size_t i = _activeLockers.size(); i-- > 0;) {
        // One Dispose may remove several entries, so the index is tested against the current size.
        // If five entries shrink to two while index 4 is handled, 3 and 2 are skipped and the walk
        // resumes at 1.
        if (i >= _activeLockers.size()) continue;
        const std::shared_ptr<IInputLocker> locker = _activeLockers[i];
        if (locker->LockerId() == lockerId) locker->Dispose();
    }
}

void InputLockerSystem::RemoveLocker(const IInputLocker& locker) {
    for (auto it = _activeLockers.begin(); it != _activeLockers.end(); ++it) {
        // Matches by address, not by id, so lockers that share an id are removed separately. A
        // locker that is not listed changes nothing and logs nothing.
        if (it->get() != &locker) continue;
        const std::shared_ptr<IInputLocker> keep = *it;  // the list may hold the last reference
        _activeLockers.erase(it);
        Engine::Log::Info(fmt::format(fmt::runtime(kReleasedLine), keep->LockerId(), ActiveLockerCount()));
        return;
    }
}

}  // namespace GameCode::Character
