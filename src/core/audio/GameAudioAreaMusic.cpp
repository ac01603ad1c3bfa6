/*
 * Starts the referenced music through the audio manager; if no manager is found, nothing is
 * played.
 */
#include "src/core/audio/GameAudioAreaMusic.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {

void GameAudioAreaMusic::Start() {
    if (GameAudioManagerSingleton* audio = FindAudioManagerSingleton()) {
        audio->TryPlayMusic(musicReference.AssetGUID(), true, true, 0.0f, 1.0f);
    }
}

}  // namespace GameCode::Core
