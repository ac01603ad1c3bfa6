/*
 * Moves music units between three lists: TryPlay takes one from sleepingUnits, or else the longest
 * busy one, into workingUnits; pausing moves it to pausedUnits, and recycling or clearing returns
 * it to sleepingUnits. A unit leaves one list before it enters the next. Nothing plays until the
 * asynchronous fill begun in Awake has set _poolInitialized. The volume setters push one final
 * product to the units in use and then raise OnVolumeChanged.
 */
#include "src/core/audio/GameMusicPool.h"

#include <algorithm>

#include <fmt/format.h>

#include "engine/audio/AudioListener.h"
#include "engine/core/Log.h"
#include "src/core/audio/GameAudioPoolUnits.h"
#include "src/core/audio/GameAudioText.h"
#include "src/core/audio/GameMusicUnit.h"

namespace GameCode::Core {

void GameMusicPool::Awake() {
    // A negative poolSize counts as 0: cast directly, -1 would become the largest std::size_t and
    // reserve would throw.
    const auto capacity = static_cast<std::size_t>(std::max(poolSize, 0));
    workingUnits.reserve(capacity);
    sleepingUnits.reserve(capacity);
    pausedUnits.reserve(capacity);
    // The fill runs on after Awake returns; OnDestroy cancels life_, which ends its wait.
    InitializeAsync(life_.Token()).Forget();
}

void GameMusicPool::Start() {
    FJWSDK& sdk = FJWSDK::Instance();
    sdk_ = &sdk;
    // The lambda holds a bare this, so the pool also passes itself as the key by which OnDestroy
    // removes the registration.
    sdk.callbackSafe.Add([this](FJWSDK::Callback kind, const std::string& payload) { OnSDKCallback(kind, payload); },
                         this);
}

void GameMusicPool::OnDestroy() {
    life_.Cancel();
    if (FJWSDK* sdk = sdk_.Get()) sdk->callbackSafe.Remove(this);
}

void GameMusicPool::OnSDKCallback(FJWSDK::Callback kind, const std::string&) {
    if (kind != FJWSDK::Callback::OnPageShow && kind != FJWSDK::Callback::OnPageHide) return;
    const std::int32_t counter = FJWSDK::Instance().nativePageCounter;
    // The counter decides, not the kind of callback: a page hide that leaves it at 1 keeps the
    // sound paused.
    Engine::AudioListener::SetPause(counter > 0);
    FJWSDK::LogHostLine(kPageCallbackLog,
                        fmt::format(kPageCallbackLog, GameAudioText::Bool(Engine::AudioListener::Pause()), counter));
}

Engine::Task<> GameMusicPool::InitializeAsync(Engine::CancellationToken token) {
    return InstantiatePoolUnitsAsync<GameMusicUnit>(this, token, [](const GameMusicPool& pool, int number) {
        return fmt::format("{} [{}]", pool.unitHeader, number);
    });
}

GameMusicUnit* GameMusicPool::TryActiveUnit() {
    if (!_poolInitialized) return nullptr;
    Engine::Ref<GameMusicUnit> unit;
    if (!sleepingUnits.empty()) {
        unit = sleepingUnits.back();
        sleepingUnits.pop_back();
    } else if (!workingUnits.empty()) {
        // Taking the front and adding it again at the back keeps the list ordered by start: with
        // A, B, C, D busy, a new track takes A and leaves B, C, D, A.
        unit = workingUnits.front();
        workingUnits.erase(workingUnits.begin());
    } else {
        return nullptr;
    }
    return AddWorkingUnit(unit.Get()) ? unit.Get() : nullptr;
}

bool GameMusicPool::AddWorkingUnit(GameMusicUnit* unit) {
    if (unit == nullptr) return false;
    workingUnits.emplace_back(unit);
    unit->Owner().SetActive(true);
    return true;
}

bool GameMusicPool::TryPlay(const std::optional<std::string>& musicPath, bool loop, bool fadeIn, float startLocation,
                            float volumeScale, bool notifyOnFinish) {
    if (!musicPath || musicPath->empty()) return false;
    GameMusicUnit* unit = TryActiveUnit();
    if (unit == nullptr) return false;
    // The chosen unit is already in workingUnits, so it must be excepted from the fade-out.
    if (disallowMultiTracks) StopPlayingMusics(unit);
    unit->GetTransform().SetLocalPosition(glm::vec3(0.0f));
    unit->Play(musicPath, volumeScale, loop, startLocation, VolumeFinal(), fadeIn ? durationFadeIn : 0.0f,
               notifyOnFinish);
    return true;
}

void GameMusicPool::StopPlayingMusics(const GameMusicUnit* exceptUnit) {
    // Iterates over a copy, because a unit that recycles itself is erased from workingUnits by
    // TryRecycleUnit.
    const std::vector<Engine::Ref<GameMusicUnit>> snapshot = workingUnits;
    for (const Engine::Ref<GameMusicUnit>& unit : snapshot) {
        GameMusicUnit* live = unit.Get();
        if (live != nullptr && live->IsLiving() && live != exceptUnit) live->FadeOut(durationFadeOut);
    }
}

bool GameMusicPool::TryPauseLastMusic() {
    for (auto it = workingUnits.rbegin(); it != workingUnits.rend(); ++it) {
        GameMusicUnit* unit = it->Get();
        if (unit == nullptr || !unit->IsLiving()) continue;
        // base() of a reverse iterator lies one past its element, hence the std::next. With A, B,
        // C working and C not living, B is paused and A, C remain.
        workingUnits.erase(std::next(it).base());
        pausedUnits.emplace_back(unit);
        unit->Pause(durationFadeOut);
        return true;
    }
    return false;
}

bool GameMusicPool::TryResumeLastPausedMusic(bool fadeIn) {
    if (pausedUnits.empty()) return false;
    Engine::Ref<GameMusicUnit> unit = pausedUnits.back();
    pausedUnits.pop_back();
    // Comes before the unit rejoins workingUnits, so that it is not faded out with the others;
    // disallowMultiTracks is not consulted here.
    StopPlayingMusics(nullptr);
    if (!AddWorkingUnit(unit.Get())) return false;
    GameMusicUnit& resumed = *unit.Get();
    // Replays the request the unit itself has kept, with the pool's present volume.
    resumed.Play(resumed._musicAddress, resumed._musicVolume, resumed._musicLooping, resumed._musicStartLocation,
                 VolumeFinal(), fadeIn ? durationFadeIn : 0.0f, resumed._musicNotifyOnFinish);
    return true;
}

void GameMusicPool::ClearPausedMusics() {
    while (!pausedUnits.empty()) {
        Engine::Ref<GameMusicUnit> unit = pausedUnits.back();
        pausedUnits.pop_back();
        GameMusicUnit* live = unit.Get();
        if (live == nullptr) continue;
        sleepingUnits.push_back(unit);
        live->ClearMusicResource();
        live->Owner().SetActive(false);
    }
}

bool GameMusicPool::TryRecycleUnit(GameMusicUnit* unit) {
    if (unit == nullptr || unit->Pool() != this) return false;
    // Only a working unit is taken back. A paused or already sleeping one gives false, which keeps
    // a second call from listing it twice in sleepingUnits.
    for (auto it = workingUnits.begin(); it != workingUnits.end(); ++it) {
        if (it->Get() != unit) continue;
        workingUnits.erase(it);
        sleepingUnits.emplace_back(unit);
        unit->ClearMusicResource();
        unit->Owner().SetActive(false);
        return true;
    }
    return false;
}

void GameMusicPool::InvokeMusicEnd() {
    // A callback may add or remove registrations while it runs, so the round goes over a copy; one
    // removed meanwhile is still called this time.
    const std::vector<GameAudioCallback> snapshot = onCurrentMusicEnd;
    for (const GameAudioCallback& callback : snapshot) {
        if (!callback.invoke) continue;
        try {
            callback.invoke();
        } catch (...) {
            Engine::Log::CurrentException();
        }
    }
}

void GameMusicPool::SetSwitchOn(bool value) {
    switchOn = value;
    ApplyVolumeToAllUnits();
}

void GameMusicPool::SetSwitchOff(bool value) {
    switchOn = !value;
    ApplyVolumeToAllUnits();
}

void GameMusicPool::SetVolumeBasic(float value) {
    volumeBasic = value;
    ApplyVolumeToAllUnits();
}

void GameMusicPool::SetVolumeGlobal(float value) {
    volumeGlobal = value;
    ApplyVolumeToAllUnits();
}

void GameMusicPool::SetVolumeMultiplier(float value) {
    volumeMultiplier = std::clamp(value, 0.0f, 1.0f);
    ApplyVolumeToAllUnits();
}

void GameMusicPool::ApplyVolumeToAllUnits() {
    // Sleeping units are left out, since Play hands them the final volume when they start. For
    // example 0.5 global, 0.8 basic and 0.5 multiplier give 0.2, and a switched-off pool gives 0.
    const float final = VolumeFinal();
    for (const Engine::Ref<GameMusicUnit>& unit : workingUnits) {
        if (GameMusicUnit* live = unit.Get()) live->SetVolumeGlobal(final);
    }
    for (const Engine::Ref<GameMusicUnit>& unit : pausedUnits) {
        GameMusicUnit* live = unit.Get();
        if (live != nullptr && live->IsActiveAndEnabled()) live->SetVolumeGlobal(final);
    }
    OnVolumeChanged.Invoke(final);
}

}  // namespace GameCode::Core
