/*
 * Holds a lock's name, scope and disposed flag, and reports its end to the system it came from.
 */
#pragma once
// The plain locker kind: active from creation until disposed. Made by InputLockerSystem only.
#include <string>

#include "src/core/player_interaction/IInputLocker.h"

namespace GameCode::Character {

class InputLockerSystem;

class InputLocker : public IInputLocker {
public:
    InputLocker(InputLockerSystem& owner, std::string lockerId, bool onlyBlocksMovement)
        : owner_(owner), lockerId_(std::move(lockerId)), onlyBlocksMovement_(onlyBlocksMovement) {}

    const std::string& LockerId() const override { return lockerId_; }
    bool OnlyBlocksMovement() const override { return onlyBlocksMovement_; }
    bool IsDisposed() const override { return _isDisposed; }
    void Dispose() override;

private:
    // A plain reference, so the system must outlive the locker for as long as Dispose may still be
    // called on it.
    InputLockerSystem& owner_;
    std::string lockerId_;
    bool onlyBlocksMovement_;
    bool _isDisposed = false;
};

}  // namespace GameCode::Character
