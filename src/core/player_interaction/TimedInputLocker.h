#pragma once
// A locker that disposes itself after a number of seconds of scaled game time, counted frame by
// frame from the next frame on (never within the frame it was made). Disposing it earlier makes
// the later self-release do nothing. Made by InputLockerSystem only.
#include <memory>
#include <string>

#include "src/core/player_interaction/InputLocker.h"

namespace GameCode::Character {

class TimedInputLocker : public InputLocker, public std::enable_shared_from_this<TimedInputLocker> {
public:
    /// Makes the locker and starts its release. Throws std::invalid_argument for a negative or
    /// NaN duration (which could never run out).
    static std::shared_ptr<TimedInputLocker> Create(InputLockerSystem& owner, std::string lockerId, float duration,
                                                    bool onlyBlocksMovement);

    float Duration() const { return _duration; }

    TimedInputLocker(InputLockerSystem& owner, std::string lockerId, float duration, bool onlyBlocksMovement)
        : InputLocker(owner, std::move(lockerId), onlyBlocksMovement), _duration(duration) {}

private:
    float _duration;
};

}  // namespace GameCode::Character
