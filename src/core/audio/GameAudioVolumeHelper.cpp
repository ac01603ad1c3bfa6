/*
 * Applies one category's volume, times volumeScale, to an audio source. OnEnable reads the current
 * value, while Start routes the source to the category's mixer group and subscribes to later
 * values; OnDestroy unsubscribes. Disabling does not unsubscribe, so the volume keeps following
 * while the component is off. Each of the three steps does nothing when no audio manager is found.
 */
#include "src/core/audio/GameAudioVolumeHelper.h"

#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {

void GameAudioVolumeHelper::OnVolumeChanged(float volume) {
    if (Engine::AudioSource* source = audioSource.Get()) source->SetVolume(volumeScale * volume);
}

void GameAudioVolumeHelper::OnEnable() {
    GameAudioManagerSingleton* audio = FindAudioManagerSingleton();
    if (audio == nullptr) return;
    switch (audioType) {
        case AudioType::Interface: OnVolumeChanged(audio->VolumeOfInterface()); break;
        case AudioType::Battle: OnVolumeChanged(audio->VolumeOfBattle()); break;
        case AudioType::Music: OnVolumeChanged(audio->VolumeOfMusic()); break;
    }
}

void GameAudioVolumeHelper::Start() {
    GameAudioManagerSingleton* audio = FindAudioManagerSingleton();
    if (audio == nullptr) return;
    // The lambda holds a raw this, so the subscription must end before the component does. The
    // this passed to Add is the key by which OnDestroy removes it.
    auto follow = [this](float volume) { OnVolumeChanged(volume); };
    Engine::AudioSource* source = audioSource.Get();
    switch (audioType) {
        case AudioType::Interface:
            audio->OnInterfaceVolumeChanged.Add(follow, this);
            if (source != nullptr) source->SetOutputAudioMixerGroup(audio->MixerGroupInterface());
            break;
        case AudioType::Battle:
            audio->OnBattleVolumeChanged.Add(follow, this);
            if (source != nullptr) source->SetOutputAudioMixerGroup(audio->MixerGroupBattle());
            break;
        case AudioType::Music:
            audio->OnMusicVolumeChanged.Add(follow, this);
            if (source != nullptr) source->SetOutputAudioMixerGroup(audio->MixerGroupMusic());
            break;
    }
}

void GameAudioVolumeHelper::OnDestroy() {
    GameAudioManagerSingleton* audio = FindAudioManagerSingleton();
    if (audio == nullptr) return;
    // audioType must still hold the value it had in Start, as it picks the event to remove from.
    switch (audioType) {
        case AudioType::Interface: audio->OnInterfaceVolumeChanged.Remove(this); break;
        case AudioType::Battle: audio->OnBattleVolumeChanged.Remove(this); break;
        case AudioType::Music: audio->OnMusicVolumeChanged.Remove(this); break;
    }
}

}  // namespace GameCode::Core
