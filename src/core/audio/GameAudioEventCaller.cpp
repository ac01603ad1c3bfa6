#include "src/core/audio/GameAudioEventCaller.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {
namespace {

GameAudioManagerSingleton* FindSingleton() {
    GameAudioManagerSingleton* found = nullptr;
    return GameAudioManagerSingleton::TryGetSingleton(found) ? found : nullptr;
}

}  // namespace

void GameAudioEventCaller::PlayAudio(std::shared_ptr<Engine::AudioClip> clip) {
    if (GameAudioManagerSingleton* audio = FindSingleton()) audio->TryPlayInterfaceAudio(std::move(clip), 1.0f, 0);
}

void GameAudioEventCaller::PlayMusicPath(const std::string& musicPath) {
    if (GameAudioManagerSingleton* audio = FindSingleton()) audio->TryPlayMusic(musicPath, true, true, 0.0f, 1.0f);
}

void GameAudioEventCaller::PlayMusicAsset(const Engine::AssetReference& reference) {
    if (GameAudioManagerSingleton* audio = FindSingleton()) {
        audio->TryPlayMusic(reference.AssetGUID(), true, true, 0.0f, 1.0f);
    }
}

}  // namespace GameCode::Core
