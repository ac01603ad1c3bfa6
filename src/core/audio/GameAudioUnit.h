#pragma once
// One one-shot sound-effect player of a GameAudioPool. It goes back to its pool by itself once
// its sound has ended, and its pitch follows the game's time scale as far as timeScaleWeight says.
//
//     unit.AudioSource()->SetClip(clip);
//     unit.Play(volumeScale, pool.VolumeFinal());      // source volume = volumeScale × final
#include <cstdint>
#include <memory>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class GameAudioPool;

class GameAudioUnit : public Engine::Component {
public:
    // Fields, in their documented order.
    Engine::Ref<Engine::AudioSource> audioSource;
    /// Importance of the sound now playing; higher is more important.
    std::uint16_t weight = 0;
    Engine::Ref<GameAudioPool> recyclePool;
    /// How far the pitch follows the time scale; used clamped to 0..1.
    float timeScaleWeight = 1.0f;
    /// Volume scale of the current sound.
    float volumeBasic = 0.0f;
    /// The pool's final volume as last applied.
    float volumeGlobal = 1.0f;

    GameAudioPool* Pool() const { return recyclePool.Get(); }
    void SetPool(GameAudioPool* pool) { recyclePool = pool; }
    std::uint16_t Weight() const { return weight; }
    void SetWeight(std::uint16_t value) { weight = value; }
    Engine::AudioSource* AudioSource() const { return audioSource.Get(); }
    void SetAudioSource(Engine::AudioSource* source) { audioSource = source; }
    void SetVolumeBasic(float value);
    void SetVolumeGlobal(float value);
    void SetClip(std::shared_ptr<Engine::AudioClip> clip);

    /// Starts the current clip from the beginning, once, at volume × globalVolume.
    void Play(float volume = 1.0f, float globalVolume = 1.0f);
    /// Back to the pool; a unit its pool does not take stops and hides itself.
    void Try2Recycle();

    void Update() override;

private:
    void ApplyVolume();
};

}  // namespace GameCode::Core
