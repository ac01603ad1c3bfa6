#pragma once
// A scene playlist that becomes the scene music while the component is enabled. One entry plays
// as looping scene music; a longer list plays each entry once and moves to the next at its end
// (through the music-end callback), wrapping to the first. Started from the top it reshuffles
// when randomPlay is set. Until the audio singleton exists it retries: the first attempt after
// playDelay, then every managerRetryInterval, managerRetryCount attempts in all.
//
//     group.musicReferences = {Engine::AssetReference("music/plaza_a"), Engine::AssetReference("music/plaza_b")};
//     group.musicVolumes = {1.0f, 0.8f};
//     group.DoPlay();                 // from the top, at once
#include <cstdint>
#include <vector>

#include "engine/assets/AssetReference.h"
#include "engine/core/Component.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/RoutineHandle.h"

namespace GameCode::Core {

class GameAudioManagerSingleton;

class GameSceneMusicGroup : public Engine::Component {
public:
    static constexpr const char* kInvalidReferenceWarning = "[GameSceneMusicGroup] Current music reference is invalid.";
    static constexpr const char* kManagerUnavailableWarning =
        "[GameSceneMusicGroup] Audio manager is unavailable, stop retrying scene music.";

    // Fields, in their documented order.
    std::vector<Engine::AssetReference> musicReferences;
    std::vector<float> musicVolumes;
    bool randomPlay = true;
    float playDelay = 1.0f;
    float managerRetryInterval = 0.2f;
    std::int32_t managerRetryCount = 30;
    std::int32_t _currentIndex = 0;
    bool _callbackRegistered = false;
    Engine::RoutineHandle _playRoutine;

    /// Restarts the playlist from the top at once.
    void DoPlay();
    /// The registered music-end callback: the next entry.
    void PlayNextMusic();

    void OnEnable() override;
    void OnDisable() override;

private:
    void SchedulePlay(float delay, bool resetPlaylist);
    void CancelScheduledPlay();
    Engine::Routine PlayRoutine(float delay, bool resetPlaylist);
    bool TryStartPlay(bool resetPlaylist);
    bool TryPlayCurrent(GameAudioManagerSingleton& manager);
    void EnsureVolumeList();
    void ShuffleList();
    void RegisterMusicEndCallback(GameAudioManagerSingleton& manager);
    void UnregisterMusicEndCallback(GameAudioManagerSingleton* manager = nullptr);
};

}  // namespace GameCode::Core
