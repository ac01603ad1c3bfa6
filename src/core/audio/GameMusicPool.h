#pragma once
// A small pool of track players for music and voice, with fades on unscaled time. By default one
// track plays at a time: a new one fades out every other. When every unit is busy a new track
// takes the unit that became busy longest ago. A non-looping track can notify onCurrentMusicEnd
// when it ends. While host pages cover the game (the host SDK's page counter above 0) all game
// audio is paused through the listener.
//
//     pool.TryPlay("music/plaza");                  // loop, 1 s fade-in
//     pool.TryPlay("music/jingle", false, true, 0, 1, true);   // calls onCurrentMusicEnd at its end
//     pool.StopPlayingMusics();                     // 2 s fade-outs
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/ObjectTemplate.h"
#include "engine/audio/AudioMixerGroup.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/tasks/CancellationTokenSource.h"
#include "engine/tasks/Task.h"
#include "src/core/audio/GameAudioCallback.h"
#include "src/core/audio/GameAudioEvent.h"
#include "src/fjwsdk/FJWSDK.h"

namespace GameCode::Core {

class GameMusicUnit;

class GameMusicPool : public Engine::Component {
public:
    static constexpr const char* kMissingUnitTemplateError = "音效池单元预制体丢失！";
    static constexpr const char* kPageCallbackLog =
        "<color=green>[FJW_SDK]</color> Received page show callback from native OnSDKCallback pause:{} "
        "nativePageCounter:{}";

    // Fields, in their documented order.
    std::int32_t poolSize = 4;
    std::string unitHeader = "Music";
    std::shared_ptr<const Engine::ObjectTemplate> unitTemplate;
    /// Idle units; the top is the back.
    std::vector<Engine::Ref<GameMusicUnit>> sleepingUnits;
    /// Busy units, oldest first.
    std::vector<Engine::Ref<GameMusicUnit>> workingUnits;
    /// Paused units; the top (last paused) is the back.
    std::vector<Engine::Ref<GameMusicUnit>> pausedUnits;
    bool disallowMultiTracks = true;
    float durationFadeIn = 1.0f;
    float durationFadeOut = 2.0f;
    float volumeBasic = 1.0f;
    float volumeGlobal = 1.0f;
    float volumeMultiplier = 1.0f;
    bool switchOn = true;
    std::shared_ptr<Engine::AudioMixerGroup> mixerGroup;
    /// Called, each registration in its own guard, when a track that asked for it ends.
    std::vector<GameAudioCallback> onCurrentMusicEnd;
    GameAudioEvent<float> OnVolumeChanged;
    bool _poolInitialized = false;

    const std::shared_ptr<Engine::AudioMixerGroup>& MixerGroup() const { return mixerGroup; }
    bool SwitchOn() const { return switchOn; }
    void SetSwitchOn(bool value);
    bool SwitchOff() const { return !switchOn; }
    void SetSwitchOff(bool value);
    float VolumeBasic() const { return volumeBasic; }
    void SetVolumeBasic(float value);
    float VolumeGlobal() const { return volumeGlobal; }
    void SetVolumeGlobal(float value);
    float VolumeMultiplier() const { return volumeMultiplier; }
    /// Stored clamped to 0..1.
    void SetVolumeMultiplier(float value);
    float VolumeFinal() const { return switchOn ? (volumeGlobal * volumeBasic) * volumeMultiplier : 0.0f; }

    bool TryPlay(const std::optional<std::string>& musicPath, bool loop = true, bool fadeIn = true,
                 float startLocation = 0.0f, float volumeScale = 1.0f, bool notifyOnFinish = false);
    void StopPlayingMusics() { StopPlayingMusics(nullptr); }
    void StopPlayingMusics(const GameMusicUnit* exceptUnit);
    bool TryPauseLastMusic();
    bool TryResumeLastPausedMusic(bool fadeIn = true);
    void ClearPausedMusics();
    bool TryRecycleUnit(GameMusicUnit* unit);
    /// Calls every end registration (a unit does this when its notifying track ends).
    void InvokeMusicEnd();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    Engine::Task<> InitializeAsync(Engine::CancellationToken token);
    GameMusicUnit* TryActiveUnit();
    bool AddWorkingUnit(GameMusicUnit* unit);
    void ApplyVolumeToAllUnits();
    void OnSDKCallback(FJWSDK::Callback kind, const std::string& payload);

    Engine::CancellationTokenSource life_;
    Engine::Ref<FJWSDK> sdk_;
};

}  // namespace GameCode::Core
