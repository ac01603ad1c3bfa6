#pragma once
// The one entry to audio: play sound effects, music and voice, the scene music, volumes and
// switches, the music-end callback, and an optional trace of every music-control call. Client
// only. Its set-up loads the template "singleton/game_audio_manager" and keeps its
// GameAudioManager; until then (and on any failure) plays return false, setters do nothing and
// queries answer false, 0 or none.
//
//     GameAudioManagerSingleton* audio = nullptr;
//     if (GameAudioManagerSingleton::TryGetSingleton(audio)) {
//         audio->TryPlayBattleAudio(clip, position);
//         audio->SetSceneMusic("music/plaza", true);
//         audio->SetMusicVolumeMultiplier(0.35f);
//     }
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>

#include <glm/glm.hpp>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixerGroup.h"
#include "engine/core/Ref.h"
#include "engine/tasks/Task.h"
#include "src/core/pools/VeltoAsyncSceneObjectHandle.h"
#include "src/core/audio/GameAudioCallback.h"
#include "src/core/audio/GameAudioEvent.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class GameAudioManager;

class GameAudioManagerSingleton : public VorirUvazu::Singleton::VeltoSingleton<GameAudioManagerSingleton> {
public:
    static constexpr const char* _assetPath = "singleton/game_audio_manager";
    static constexpr const char* kInstanceName = "[Game Audio Manager] - [Singleton]";
    static constexpr const char* kTraceLine = "[MusicTrace #{}] {} | {} | scene={} | source={}";
    static constexpr const char* kTraceSwitchLine = "[MusicTrace] EnableMusicControlTrace={}";
    static constexpr const char* kMissingManagerError = "The audio template has no GameAudioManager";
    static constexpr int kStackPreviewFrames = 6;

    /// Music-control trace on; only SetMusicControlTraceEnabled changes it.
    static inline bool EnableMusicControlTrace = false;

    bool IsClientOnly() const override { return true; }

    bool TryPlayInterfaceAudio(std::shared_ptr<Engine::AudioClip> clip, float volumeScale = 1.0f,
                               std::uint16_t weight = 0);
    bool TryPlayBattleAudio(std::shared_ptr<Engine::AudioClip> clip, const glm::vec3& position,
                            float volumeScale = 1.0f, std::uint16_t weight = 0);
    bool TryPlayMusic(const std::optional<std::string>& musicPath, bool loop = true, bool fadeIn = true,
                      float startLocation = 0.0f, float volumeScale = 1.0f,
                      std::source_location caller = std::source_location::current());
    void SetSceneMusic(const std::optional<std::string>& address, bool loop, float volume = 1.0f,
                       std::source_location caller = std::source_location::current());
    void TryReverseSceneMusic(std::source_location caller = std::source_location::current());
    void StopPlayingMusics(std::source_location caller = std::source_location::current());
    void ClearMusicEndCallback(std::source_location caller = std::source_location::current());
    /// Replaces whatever end callback the music pool held.
    void AddMusicEndCallback(const std::optional<GameAudioCallback>& callback,
                             std::source_location caller = std::source_location::current());
    /// Removes the latest registration equal to it (same target and method).
    void RemoveMusicEndCallback(const std::optional<GameAudioCallback>& callback,
                                std::source_location caller = std::source_location::current());
    void ClearPausedMusics();
    void PlayVoiceAudio(const std::optional<std::string>& url, float volume = 1.0f);
    void StopVoiceAudio();

    void SetVolumeMusic(float volume);
    /// Battle, then interface.
    void SetVolumeEffect(float volume);
    /// Clamped to 0..1.
    void SetMusicVolumeMultiplier(float volumeMultiplier);
    void SetSwitchOnMusic(bool value);
    void SetSwitchOnBattle(bool value);
    void SetSwitchOnInterface(bool value);
    void SetSwitchOnVoice(bool value);
    /// Music, battle, interface, voice, in that order.
    void SetSwitchOnAll(bool value);
    bool IsSwitchOnMusic() const;
    bool IsSwitchOnBattle() const;
    bool IsSwitchOnInterface() const;
    bool IsSwitchOnVoice() const;
    float VolumeOfMusic() const;
    float VolumeOfBattle() const;
    float VolumeOfInterface() const;
    std::shared_ptr<Engine::AudioMixerGroup> MixerGroupMain() const;
    std::shared_ptr<Engine::AudioMixerGroup> MixerGroupMusic() const;
    std::shared_ptr<Engine::AudioMixerGroup> MixerGroupBattle() const;
    std::shared_ptr<Engine::AudioMixerGroup> MixerGroupInterface() const;

    /// Waits duration seconds (game time), then calls function when it is given. Works without
    /// the manager; an exception of function reaches the log of unobserved task failures.
    void DelayedCall(float duration, std::function<void()> function);
    void SetMusicControlTraceEnabled(bool value);

    /// The manager once set-up has finished; null before and after a failed set-up.
    GameAudioManager* Manager() const { return _audioManager.Get(); }
    /// Trace lines written so far.
    static std::int32_t MusicTraceSequence() { return _musicTraceSequence; }

    GameAudioEvent<float> OnMusicVolumeChanged;
    GameAudioEvent<float> OnBattleVolumeChanged;
    GameAudioEvent<float> OnInterfaceVolumeChanged;

    /// The caller as the trace names it; public for its tests.
    static std::string ResolveMusicControlSource(const std::source_location& caller);
    /// Entries "<type>.<method>" of at most maxFrames frames, innermost first, joined by " <- ".
    static std::string BuildStackPreview(std::span<const std::source_location> stack, int maxFrames);

protected:
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    void InitializeInstance(Engine::SceneObject& instance);
    void TraceMusicControl(const char* command, const std::string& detail, const std::source_location& caller);
    static Engine::Task<> DelayedCallAsync(float duration, std::function<void()> function);

    static inline std::int32_t _musicTraceSequence = 0;
    std::unique_ptr<VeltoAsyncSceneObjectHandle> _assetHandle;
    Engine::Ref<GameAudioManager> _audioManager;
};

/// The manager singleton when one is registered, else null: the look-up of the scene audio
/// components, which do nothing without it.
inline GameAudioManagerSingleton* FindAudioManagerSingleton() {
    GameAudioManagerSingleton* found = nullptr;
    return GameAudioManagerSingleton::TryGetSingleton(found) ? found : nullptr;
}

}  // namespace GameCode::Core
