#include "src/core/audio/GameAudioVoiceAutoPlay.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {
namespace {

GameAudioManagerSingleton* FindSingleton() {
    GameAudioManagerSingleton* found = nullptr;
    return GameAudioManagerSingleton::TryGetSingleton(found) ? found : nullptr;
}

}  // namespace

void GameAudioVoiceAutoPlay::OnEnable() {
    if (GameAudioManagerSingleton* audio = FindSingleton()) audio->PlayVoiceAudio(voiceReference.AssetGUID(), 1.0f);
}

}  // namespace GameCode::Core
