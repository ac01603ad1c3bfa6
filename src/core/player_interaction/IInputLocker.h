#pragma once
// A handle that blocks the local player's input (or only its movement) until it is disposed.
// Taken from InputLockerSystem; disposing it twice releases it once.
//
//     std::shared_ptr<IInputLocker> locker = InputLockerSystem::Instance().CreateLocker("dialog");
//     ...
//     locker->Dispose();
#include <string>

namespace GameCode::Character {

class IInputLocker {
public:
    virtual ~IInputLocker() = default;
    /// Free-form name given by the taker; not unique.
    virtual const std::string& LockerId() const = 0;
    virtual bool OnlyBlocksMovement() const = 0;
    virtual bool IsDisposed() const = 0;
    /// Releases the locker (nothing when already disposed).
    virtual void Dispose() = 0;
};

}  // namespace GameCode::Character
