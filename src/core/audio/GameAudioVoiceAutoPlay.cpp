/*
 * Each enable asks the audio manager to play the referenced voice asset; without a manager nothing
 * plays.
 */
#include "src/core/audio/GameAudioVoiceAutoPlay.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {

void GameAudioVoiceAutoPlay::OnEnable() {
    if (GameAudioManagerSingleton* audio = FindAudioManagerSingleton()) {
        audio->PlayVoiceAudio(voiceReference.AssetGUID(), 1.0f);
    }
}

}  // namespace GameCode::Core
