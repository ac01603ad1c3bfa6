/*
 * Ends a lock once: the flag is set before RemoveLocker, so a nested Dispose returns early.
 */
#include "src/core/player_interaction/InputLocker.h"

#include "src/core/player_interaction/InputLockerSystem.h"

namespace GameCode::Character {

void InputLocker::Dispose() {
    if (_isDisposed) return;
    _isDisposed = true;
    owner_.RemoveLocker(*this);
}

}  // namespace GameCode::Character
