/*
 * Drives one audio source through a single sound: the pool sets the clip, Play starts it, and
 * Update polls the source and calls Try2Recycle once it no longer plays. The source's volume is
 * the product of the sound's own scale and the pool's volume, reapplied when either is set.
 */
#include "src/core/audio/GameAudioUnit.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "src/core/audio/GameAudioPool.h"

namespace GameCode::Core {

void GameAudioUnit::SetVolumeBasic(float value) {
    volumeBasic = value;
    ApplyVolume();
}

void GameAudioUnit::SetVolumeGlobal(float value) {
    volumeGlobal = value;
    ApplyVolume();
}

void GameAudioUnit::ApplyVolume() {
    if (Engine::AudioSource* source = audioSource.Get()) source->SetVolume(volumeBasic * volumeGlobal);
}

void GameAudioUnit::SetClip(std::shared_ptr<Engine::AudioClip> clip) {
    if (Engine::AudioSource* source = audioSource.Get()) source->SetClip(std::move(clip));
}

void GameAudioUnit::Play(float volume, float globalVolume) {
    Engine::AudioSource* source = audioSource.Get();
    if (source == nullptr) return;
    source->SetLoop(false);
    // Written directly, because SetVolumeBasic below applies both factors at once.
    volumeGlobal = globalVolume;
    SetVolumeBasic(volume);
    source->Stop();
    source->Play();
}

void GameAudioUnit::Try2Recycle() {
    // On success the pool has already cleared the clip and deactivated the object.
    if (GameAudioPool* pool = recyclePool.Get(); pool != nullptr && pool->TryRecycleUnit(this)) return;
    if (Engine::AudioSource* source = audioSource.Get()) source->SetClip(nullptr);
    Owner().SetActive(false);
}

void GameAudioUnit::Update() {
    Engine::AudioSource* source = audioSource.Get();
    if (source == nullptr || !source->IsPlaying() || source->Clip() == nullptr) {
        Try2Recycle();
        return;
    }
    // At time scale 0.5 a weight of 1 gives pitch 0.5, a weight of 0.5 gives 0.75, and a weight of
    // 0 leaves it at 1.
    const float follow = std::clamp(timeScaleWeight, 0.0f, 1.0f);
    source->SetPitch(1.0f + (Engine::Time::TimeScale() - 1.0f) * follow);
}

}  // namespace GameCode::Core
