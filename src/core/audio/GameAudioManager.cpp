/*
 * Spreads volume changes over the four pools and keeps the scene music's address, volume and loop
 * flag, so that other music can interrupt it and TryReverseSceneMusic can bring it back. Music and
 * voice run through separate pools of the same type.
 */
#include "src/core/audio/GameAudioManager.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "src/core/audio/GameAudioPool.h"
#include "src/core/audio/GameAudioText.h"
#include "src/core/audio/GameMusicPool.h"

namespace GameCode::Core {

void GameAudioManager::SetVolumeGlobal(float value) {
    volumeGlobal = value;
    if (GameMusicPool* pool = poolMusic.Get()) pool->SetVolumeGlobal(value);
    if (GameAudioPool* pool = poolBattle.Get()) pool->SetVolumeGlobal(value);
    if (GameAudioPool* pool = poolInterface.Get()) pool->SetVolumeGlobal(value);
    if (GameMusicPool* pool = poolVoice.Get()) pool->SetVolumeGlobal(value);
}

void GameAudioManager::SetSceneMusic(const std::optional<std::string>& address, bool loop, float volume) {
    Engine::Log::Info(fmt::format(kSetSceneMusicLog, currentSceneMusic.value_or(""), address.value_or(""),
                                  GameAudioText::Bool(loop), GameAudioText::Volume(volume)));
    // Only the address is compared: after ("a", true, 1.0), a call with ("a", true, 0.5) returns
    // here and the remembered volume stays 1.0.
    if (address == currentSceneMusic) return;
    // Remembered before any pool is looked up, so a later TryReverseSceneMusic has the values even
    // if nothing could be played now.
    currentSceneMusic = address;
    currentSceneMusicVolume = volume;
    currentSceneMusicLoop = loop;
    if (!address || address->empty()) {
        if (GameMusicPool* pool = poolMusic.Get()) pool->StopPlayingMusics();
        return;
    }
    PlaySceneMusic();
}

void GameAudioManager::TryReverseSceneMusic() {
    if (!currentSceneMusic || currentSceneMusic->empty()) {
        if (GameMusicPool* pool = poolMusic.Get()) pool->StopPlayingMusics();
        return;
    }
    PlaySceneMusic();
}

void GameAudioManager::PlaySceneMusic() {
    if (GameMusicPool* pool = poolMusic.Get()) {
        // Scene music starts at 0 with a fade-in; the last argument is true only for music that
        // does not loop.
        pool->TryPlay(currentSceneMusic, currentSceneMusicLoop, true, 0.0f, currentSceneMusicVolume,
                      !currentSceneMusicLoop);
    }
}

void GameAudioManager::PlayVoice(const std::optional<std::string>& url, float volume) {
    if (GameMusicPool* pool = poolVoice.Get()) pool->TryPlay(url, false, false, 0.0f, volume, false);
}

void GameAudioManager::StopVoice() {
    if (GameMusicPool* pool = poolVoice.Get()) pool->StopPlayingMusics();
}

void GameAudioManager::OnDisable() { StopVoice(); }

}  // namespace GameCode::Core
