#pragma once
// The set of active input lockers of this process. Code that must stop the local player from
// acting takes a locker; character and input code asks whether input or movement is blocked.
// One instance for the whole process, made by the first caller of Instance(). Main thread only.
//
//     auto& lockers = InputLockerSystem::Instance();
//     std::shared_ptr<IInputLocker> hold = lockers.CreateMovementOnlyLocker("being_lifted");
//     if (lockers.IsInputLocked()) return;            // movement or everything blocked
//     lockers.CreateTimedLocker("stun", 1.5f);        // releases itself after 1.5 s
//     hold->Dispose();
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tasks/Task.h"
#include "src/core/player_interaction/IInputLocker.h"

namespace GameCode::Character {

class InputLockerSystem {
public:
    static constexpr std::string_view kCreatedFullLine = "[InputLockerSystem] Created full locker: {0}, total: {1}";
    static constexpr std::string_view kCreatedMovementLine =
        "[InputLockerSystem] Created movement-only locker: {0}, total: {1}";
    static constexpr std::string_view kCreatedTimedLine =
        "[InputLockerSystem] Created timed locker: {0}, duration: {1}s, total: {2}";
    static constexpr std::string_view kReleasedLine = "[InputLockerSystem] Released locker: {0}, remaining: {1}";

    static InputLockerSystem& Instance();
    static bool InstanceExists();
    /// The system when it was made already; never makes it.
    static bool TryGetInstance(InputLockerSystem*& instance);

    std::int32_t ActiveLockerCount() const { return static_cast<std::int32_t>(_activeLockers.size()); }
    /// At least one active locker of any kind.
    bool IsInputLocked() const { return !_activeLockers.empty(); }
    /// At least one active locker that blocks everything.
    bool IsFullyLocked() const;

    std::shared_ptr<IInputLocker> CreateLocker(std::string lockerId);
    std::shared_ptr<IInputLocker> CreateMovementOnlyLocker(std::string lockerId);
    /// Throws std::invalid_argument for a negative or NaN duration.
    std::shared_ptr<IInputLocker> CreateTimedLocker(std::string lockerId, float duration, bool onlyBlocksMovement = false);
    /// Takes a locker as CreateLocker or CreateMovementOnlyLocker would, waits the duration of
    /// scaled time, then disposes it (also when the wait fails). Throws std::invalid_argument at
    /// once, taking nothing, for a negative or NaN duration.
    Engine::Task<> CreateTimedLockerAsync(std::string lockerId, float duration, bool onlyBlocksMovement = false);

    /// Disposes every active locker, in creation order.
    void ReleaseAll();
    /// Disposes every active locker with this id.
    void ReleaseById(std::string_view lockerId);

    /// Called by a locker's Dispose: takes it out of the list (logged when it was there).
    void RemoveLocker(const IInputLocker& locker);
    /// Called by TimedInputLocker::Create: lists the new locker.
    void AddTimed(std::shared_ptr<IInputLocker> locker) { Add(std::move(locker)); }

private:
    InputLockerSystem() = default;
    static InputLockerSystem*& InstanceSlot();
    static void CheckDuration(float duration);
    Engine::Task<> HoldForAsync(std::shared_ptr<IInputLocker> locker, float duration);
    void Add(std::shared_ptr<IInputLocker> locker);

    std::vector<std::shared_ptr<IInputLocker>> _activeLockers;  ///< in creation order
};

}  // namespace GameCode::Character
