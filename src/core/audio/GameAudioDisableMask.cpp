/*
 * Applies the set flags with +1 on enable and -1 on disable; changing a flag while enabled would
 * leave its shared counter off by one.
 */
#include "src/core/audio/GameAudioDisableMask.h"


namespace GameCode::Core {

void GameAudioDisableMask::OnEnable() { Count(1); }

void GameAudioDisableMask::OnDisable() { Count(-1); }

void GameAudioDisableMask::Count(int step) const {
    if (disableBattleSound) battleSoundBlockCounter += step;
    if (disableMusic) musicSoundBlockCounter += step;
    if (disableUIInterface) uiInterfaceSoundBlockCounter += step;
}

}  // namespace GameCode::Core
