#include "src/core/audio/GameAudioAreaMusic.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {
namespace {

GameAudioManagerSingleton* FindSingleton() {
    GameAudioManagerSingleton* found = nullptr;
    return GameAudioManagerSingleton::TryGetSingleton(found) ? found : nullptr;
}

}  // namespace

void GameAudioAreaMusic::Start() {
    if (GameAudioManagerSingleton* audio = FindSingleton()) {
        audio->TryPlayMusic(musicReference.AssetGUID(), true, true, 0.0f, 1.0f);
    }
}

}  // namespace GameCode::Core
