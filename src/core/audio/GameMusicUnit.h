#pragma once
// One track player of a GameMusicPool: loads its clip by asset key, fades in and out on unscaled
// time, detects the end of a non-looping track and can pause to a remembered position. Each Play
// numbers its request; a clip load that completes for an older request is ignored.
//
//     unit.Play("music/plaza", 1.0f, true, 0.0f, pool.VolumeFinal(), 1.0f);   // 1 s fade-in
//     unit.FadeOut(2.0f);                                                     // then recycled
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/assets/AssetOperation.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class GameMusicPool;

class GameMusicUnit : public Engine::Component {
public:
    /// Levels at or below this count as silent ("not positive").
    static constexpr float kPositive = 1.401298464e-45f;
    /// A track within this many seconds of its clip's end has ended.
    static constexpr float kEndMarginSeconds = 0.01f;
    /// A start location below this starts at a random position.
    static constexpr float kRandomStartBelow = -0.001f;
    static constexpr const char* kMusicFinishedLog = "音乐播放结束";

    // Fields, in their documented order.
    Engine::Ref<Engine::AudioSource> audioSource;
    Engine::Ref<GameMusicPool> recyclePool;
    float volumeBasic = 0.0f;
    float volumeGlobal = 1.0f;
    float _volumeBasicCurrent = 0.0f;
    float _volumeBasicTarget = 0.0f;
    float _volumeFadeSpeed = 0.0f;
    bool _isLiving = false;
    bool _isPaused = false;
    bool _isStarted = false;
    std::optional<std::string> _musicAddress;
    float _musicVolume = 1.0f;
    bool _musicLooping = true;
    float _musicStartLocation = 0.0f;
    bool _musicNotifyOnFinish = false;
    std::int32_t _playVersion = 0;
    Engine::AssetOperationT<std::shared_ptr<Engine::AudioClip>> _musicHandle;

    bool IsLiving() const { return _isLiving; }
    GameMusicPool* Pool() const { return recyclePool.Get(); }
    void SetPool(GameMusicPool* pool) { recyclePool = pool; }
    Engine::AudioSource* AudioSource() const { return audioSource.Get(); }
    void SetAudioSource(Engine::AudioSource* source) { audioSource = source; }
    void SetVolumeBasic(float value);
    void SetVolumeGlobal(float value);

    void Play(const std::optional<std::string>& assetPath, float volume = 1.0f, bool loop = true,
              float startLocation = 0.0f, float globalVolume = 1.0f, float fadeInDuration = 0.0f,
              bool notifyOnFinish = false);
    void FadeOut(float fadeOutDuration = 0.0f);
    void Pause(float fadeOutDuration = 0.0f);
    void Resume(float fadeInDuration = 0.0f, float globalVolume = 1.0f);
    void PauseImmediate();
    void MarkAsTrash();
    void Try2Recycle();
    void ClearMusicResource();
    void OnMusicFinished();

    void Update() override;
    void OnDestroy() override;

private:
    bool IsResumed() const { return !_isPaused; }
    void OnClipLoaded(std::int32_t version, float globalVolume, float fadeInDuration);
    void StartClip(const std::shared_ptr<Engine::AudioClip>& clip, float globalVolume, float fadeInDuration);
    void ReleaseHandle();
};

}  // namespace GameCode::Core
