#pragma once
// The component on the audio template object: its four pools (music, battle, interface, voice),
// the main mixer group, the global volume and the remembered scene music. Reached through
// GameAudioManagerSingleton only.
//
//     manager.SetSceneMusic("music/plaza", true, 1.0f);   // nothing when that address is remembered
//     manager.PlayVoice("voice/hello", 1.0f);
#include <memory>
#include <optional>
#include <string>

#include "engine/audio/AudioMixerGroup.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class GameAudioPool;
class GameMusicPool;

class GameAudioManager : public Engine::Component {
public:
    static constexpr const char* kSetSceneMusicLog =
        "GameAudioManager SetSceneMusic: currentSceneMusic:{}  address={}, loop={}, volume={}";

    // Fields, in their documented order.
    Engine::Ref<GameMusicPool> poolMusic;
    Engine::Ref<GameAudioPool> poolBattle;
    Engine::Ref<GameAudioPool> poolInterface;
    Engine::Ref<GameMusicPool> poolVoice;
    float volumeGlobal = 1.0f;
    std::shared_ptr<Engine::AudioMixerGroup> mixerGroup;
    std::optional<std::string> currentSceneMusic;
    float currentSceneMusicVolume = 1.0f;
    bool currentSceneMusicLoop = true;

    const std::shared_ptr<Engine::AudioMixerGroup>& MixerGroup() const { return mixerGroup; }
    GameMusicPool* PoolMusic() const { return poolMusic.Get(); }
    GameMusicPool* PoolVoice() const { return poolVoice.Get(); }
    GameAudioPool* PoolBattle() const { return poolBattle.Get(); }
    GameAudioPool* PoolInterface() const { return poolInterface.Get(); }
    float VolumeGlobal() const { return volumeGlobal; }
    /// Sets the global volume of music, battle, interface and voice, in that order.
    void SetVolumeGlobal(float value);

    void SetSceneMusic(const std::optional<std::string>& address, bool loop, float volume);
    /// Plays the remembered scene music again from the start (fades out when there is none).
    void TryReverseSceneMusic();
    void PlayVoice(const std::optional<std::string>& url, float volume);
    void StopVoice();

    void OnDisable() override;

private:
    void PlaySceneMusic();
};

}  // namespace GameCode::Core
