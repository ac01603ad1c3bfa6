/*
 * Forwards play requests to the audio singleton with fixed settings, and drops them silently when
 * no singleton is registered.
 */
#include "src/core/audio/GameAudioEventCaller.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {

void GameAudioEventCaller::PlayAudio(std::shared_ptr<Engine::AudioClip> clip) {
    if (GameAudioManagerSingleton* audio = FindAudioManagerSingleton()) {
        audio->TryPlayInterfaceAudio(std::move(clip), 1.0f, 0);
    }
}

void GameAudioEventCaller::PlayMusicPath(const std::string& musicPath) {
    if (GameAudioManagerSingleton* audio = FindAudioManagerSingleton()) {
        audio->TryPlayMusic(musicPath, true, true, 0.0f, 1.0f);
    }
}

// The default caller argument is filled in here, so the music trace names this method, not whoever
// raised the event.
void GameAudioEventCaller::PlayMusicAsset(const Engine::AssetReference& reference) {
    if (GameAudioManagerSingleton* audio = FindAudioManagerSingleton()) {
        audio->TryPlayMusic(reference.AssetGUID(), true, true, 0.0f, 1.0f);
    }
}

}  // namespace GameCode::Core
