/*
 * Takes one track through load, start, fade, pause and end. Play stores the request and begins an
 * asynchronous load, OnClipLoaded checks that the request still holds, and StartClip makes it
 * audible. After that Update moves _volumeBasicCurrent towards its target or down to silence, and
 * acts on what it reaches. FadeOut and MarkAsTrash only leave flags and levels behind; the
 * hand-back to the pool happens in a later Update.
 */
#include "src/core/audio/GameMusicUnit.h"

#include <algorithm>
#include <cmath>

#include "engine/assets/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "src/core/audio/GameMusicPool.h"

namespace GameCode::Core {

// The source hears the product of both factors: 0.5 basic and 0.4 global give 0.2. The value is
// stored even without a source.
void GameMusicUnit::SetVolumeBasic(float value) {
    volumeBasic = value;
    if (Engine::AudioSource* source = audioSource.Get()) source->SetVolume(volumeBasic * volumeGlobal);
}

void GameMusicUnit::SetVolumeGlobal(float value) {
    volumeGlobal = value;
    if (Engine::AudioSource* source = audioSource.Get()) source->SetVolume(volumeBasic * volumeGlobal);
}

void GameMusicUnit::ReleaseHandle() {
    if (_musicHandle.IsValid()) Engine::Assets::Release(_musicHandle);
    // Emptied so that a second call, such as OnDestroy after ClearMusicResource, releases nothing
    // twice.
    _musicHandle = {};
}

void GameMusicUnit::Play(const std::optional<std::string>& assetPath, float volume, bool loop, float startLocation,
                         float globalVolume, float fadeInDuration, bool notifyOnFinish) {
    _musicAddress = assetPath;
    _musicLooping = loop;
    _musicStartLocation = startLocation;
    _musicVolume = volume;
    _musicNotifyOnFinish = notifyOnFinish;
    // If a first Play gets 1 and a second gets 2 before the load ends, the first completion
    // arrives with 1 and is dropped.
    const std::int32_t version = ++_playVersion;
    _isLiving = true;
    _isPaused = false;
    _isStarted = false;
    // With current and target both 0, Update runs no fade while the clip is loading.
    _volumeBasicCurrent = _volumeBasicTarget = _volumeFadeSpeed = 0.0f;
    // Must come before the new load, which overwrites _musicHandle and would lose the old one
    // unreleased.
    ClearMusicResource();
    if (!assetPath || assetPath->empty()) {
        MarkAsTrash();
        return;
    }
    // Kept from the start, so that a load overtaken by a newer request is still released.
    _musicHandle = Engine::Assets::LoadAssetAsync<Engine::AudioClip>(*assetPath);
    Engine::Ref<GameMusicUnit> self = this;
    _musicHandle.OnCompleted([self, version, globalVolume, fadeInDuration](const auto&) {
        if (GameMusicUnit* unit = self.Get()) unit->OnClipLoaded(version, globalVolume, fadeInDuration);
    });
}

void GameMusicUnit::OnClipLoaded(std::int32_t version, float globalVolume, float fadeInDuration) {
    if (_playVersion != version) return;
    const std::shared_ptr<Engine::AudioClip> clip = _musicHandle.Succeeded() ? _musicHandle.Result() : nullptr;
    if (!_isLiving || _isPaused || !clip || !clip->Exists() || audioSource.Get() == nullptr) {
        MarkAsTrash();
        return;
    }
    // The pool's volume now, not the one when the play began: a mute or duck during the load stays.
    const GameMusicPool* pool = recyclePool.Get();
    StartClip(clip, pool != nullptr ? pool->VolumeFinal() : globalVolume, fadeInDuration);
}

void GameMusicUnit::StartClip(const std::shared_ptr<Engine::AudioClip>& clip, float globalVolume,
                              float fadeInDuration) {
    // Relies on OnClipLoaded having checked that the source exists.
    Engine::AudioSource& source = *audioSource.Get();
    source.SetClip(clip);
    source.SetLoop(_musicLooping);
    // A start of -1 picks a random position, -0.0005 is raised to 0, and 12.5 starts there.
    source.SetTime(_musicStartLocation < kRandomStartBelow ? Engine::Random::Range(0.0f, clip->Length())
                                                           : std::max(_musicStartLocation, 0.0f));
    const bool fades = fadeInDuration > kPositive;
    _volumeBasicTarget = _musicVolume;
    _volumeBasicCurrent = fades ? 0.0f : _musicVolume;
    volumeGlobal = globalVolume;
    SetVolumeBasic(_volumeBasicCurrent);
    source.Play();
    // Volume 0.8 with a 2 s fade starts at 0 and rises by 0.4 per second. Without a fade, current
    // already equals target.
    _volumeFadeSpeed = fades ? (_volumeBasicTarget - _volumeBasicCurrent) / fadeInDuration : 0.0f;
    _isStarted = true;
}

void GameMusicUnit::FadeOut(float fadeOutDuration) {
    if (fadeOutDuration > kPositive && _volumeBasicCurrent > kPositive) {
        // A repeated call during the fade keeps the first speed. A level of 0.6 over 3 s falls by
        // 0.2 per second.
        if (_isLiving) {
            _isLiving = false;
            _volumeFadeSpeed = _volumeBasicCurrent / fadeOutDuration;
        }
        return;
    }
    MarkAsTrash();
}

void GameMusicUnit::Pause(float fadeOutDuration) {
    // Read while the clip is still set, since PauseImmediate clears it. With a fade this is the
    // position where the fade begins, so Resume repeats what was heard during it.
    if (Engine::AudioSource* source = audioSource.Get()) _musicStartLocation = source->Time();
    if (fadeOutDuration > kPositive && _volumeBasicCurrent > kPositive) {
        if (!_isPaused) {
            _isPaused = true;
            _volumeFadeSpeed = _volumeBasicCurrent / fadeOutDuration;
        }
        return;
    }
    _isPaused = true;
    PauseImmediate();
}

// Goes through a full Play because pausing released the clip, so it loads again under a new
// version.
void GameMusicUnit::Resume(float fadeInDuration, float globalVolume) {
    Play(_musicAddress, _musicVolume, _musicLooping, _musicStartLocation, globalVolume, fadeInDuration,
         _musicNotifyOnFinish);
}

void GameMusicUnit::MarkAsTrash() {
    _isLiving = false;
    _isStarted = false;
    _musicNotifyOnFinish = false;
    _volumeFadeSpeed = 0.0f;
    if (Engine::AudioSource* source = audioSource.Get()) source->Stop();
    SetVolumeBasic(0.0f);
    // Below zero, so the next Update skips the fade branch and goes straight to pausing or
    // recycling.
    _volumeBasicCurrent = -1.0f;
}

void GameMusicUnit::PauseImmediate() {
    ClearMusicResource();
    Owner().SetActive(false);
}

void GameMusicUnit::ClearMusicResource() {
    if (Engine::AudioSource* source = audioSource.Get()) {
        source->Stop();
        // The source lets go of the clip before its asset is released.
        source->SetClip(nullptr);
    }
    ReleaseHandle();
}

void GameMusicUnit::Try2Recycle() {
    _isLiving = false;
    _isStarted = false;
    _musicNotifyOnFinish = false;
    // Without a pool, or when the pool refuses the unit, it clears and deactivates itself.
    if (GameMusicPool* pool = recyclePool.Get(); pool != nullptr && pool->TryRecycleUnit(this)) return;
    ClearMusicResource();
    Owner().SetActive(false);
}

void GameMusicUnit::OnMusicFinished() {
    Engine::Log::Info(kMusicFinishedLog);
    // Read before Try2Recycle, which clears the flag. Listeners are told last, when this unit has
    // already been given up.
    const bool notify = std::exchange(_musicNotifyOnFinish, false);
    Try2Recycle();
    if (GameMusicPool* pool = recyclePool.Get(); notify && pool != nullptr) pool->InvokeMusicEnd();
}

void GameMusicUnit::Update() {
    const float dt = Engine::Time::UnscaledDeltaTime();
    if (!_isLiving || _isPaused) {
        if (_volumeBasicCurrent > 0.0f) {
            _volumeBasicCurrent -= dt * std::fabs(_volumeFadeSpeed);
            // Only the heard level is clamped. From 0.05, a step of 0.1 stores -0.05 and plays 0,
            // and the next Update takes another branch.
            SetVolumeBasic(std::max(_volumeBasicCurrent, 0.0f));
        } else if (_isPaused) {
            PauseImmediate();
        } else {
            Try2Recycle();
        }
        return;
    }
    if (_volumeBasicCurrent < _volumeBasicTarget) {
        _volumeBasicCurrent += dt * _volumeFadeSpeed;
        SetVolumeBasic(std::min(_volumeBasicCurrent, _volumeBasicTarget));
    }
    // While loading there is no clip yet, and the check below would discard the unit.
    if (_musicLooping || !_isStarted) return;
    Engine::AudioSource* source = audioSource.Get();
    const std::shared_ptr<Engine::AudioClip> clip = source != nullptr ? source->Clip() : nullptr;
    if (!clip) {
        MarkAsTrash();
        return;
    }
    // A 30 s clip counts as ended from 29.99 s.
    if (clip->Length() <= source->Time() + kEndMarginSeconds) {
        _isStarted = false;
        OnMusicFinished();
    }
}

void GameMusicUnit::OnDestroy() { ReleaseHandle(); }

}  // namespace GameCode::Core
