/*
 * Moves units between sleepingUnits and workingUnits. A play request takes one through
 * TryActiveUnit, AddWorkingUnit files it by weight and activates it, and StartPlaying hands it the
 * clip; TryRecycleUnit puts it back to sleep once its sound is over. Requests return false until
 * the asynchronous start-up has set _poolInitialized. The volume and switch setters all end in
 * ApplyVolume, which pushes the final volume to the busy units and the listeners.
 */
#include "src/core/audio/GameAudioPool.h"

#include <string>

#include "src/core/audio/GameAudioPoolUnits.h"
#include "src/core/audio/GameAudioUnit.h"

namespace GameCode::Core {

void GameAudioPool::Awake() {
    // A negative poolSize counts as 0, since cast straight to size_t it would ask for a huge
    // reservation.
    workingUnits.reserve(static_cast<std::size_t>(std::max(poolSize, 0)));
    sleepingUnits.reserve(static_cast<std::size_t>(std::max(poolSize, 0)));
    InitializeAsync(life_.Token()).Forget();
}

void GameAudioPool::OnDestroy() { life_.Cancel(); }

Engine::Task<> GameAudioPool::InitializeAsync(Engine::CancellationToken token) {
    return InstantiatePoolUnitsAsync<GameAudioUnit>(this, token, [](const GameAudioPool&, int number) {
        return "Audio [" + std::to_string(number) + "]";
    });
}

GameAudioUnit* GameAudioPool::TryActiveUnit(std::uint16_t weight) {
    if (!_poolInitialized) return nullptr;
    if (!sleepingUnits.empty()) {
        Engine::Ref<GameAudioUnit> top = sleepingUnits.back();
        sleepingUnits.pop_back();
        return AddWorkingUnit(top.Get(), weight) ? top.Get() : nullptr;
    }
    // The list ascends by weight, so the first live unit that passes is the lightest. With weights
    // 2, 5, 5 a request of 5 takes the unit of weight 2, and a request of 1 gets nothing.
    for (std::size_t i = 0; i < workingUnits.size(); ++i) {
        GameAudioUnit* unit = workingUnits[i].Get();
        if (unit == nullptr || unit->Weight() > weight) continue;
        workingUnits.erase(workingUnits.begin() + static_cast<std::ptrdiff_t>(i));
        return AddWorkingUnit(unit, weight) ? unit : nullptr;
    }
    return nullptr;
}

bool GameAudioPool::AddWorkingUnit(GameAudioUnit* unit, std::uint16_t weight) {
    if (unit == nullptr) return false;
    unit->SetWeight(weight);
    // Stopping at the first weight not below the new one puts the unit ahead of its equals: adding
    // 5 to 2, 5, 7 gives 2, new 5, 5, 7. TryActiveUnit relies on this order.
    auto at = workingUnits.begin();
    while (at != workingUnits.end() && (at->Get() == nullptr || at->Get()->Weight() < weight)) ++at;
    workingUnits.emplace(at, unit);
    unit->Owner().SetActive(true);
    return true;
}

GameAudioUnit* GameAudioPool::TakeAndPrepare(const std::shared_ptr<Engine::AudioClip>& clip, std::uint16_t weight) {
    // Checked before a unit is taken, so that a request without a clip cannot cut off a playing
    // sound.
    if (!clip || !clip->Exists()) return nullptr;
    return TryActiveUnit(weight);
}

void GameAudioPool::StartPlaying(GameAudioUnit& unit, const std::shared_ptr<Engine::AudioClip>& clip,
                                 float volumeScale) {
    unit.SetClip(clip);
    unit.Play(volumeScale, VolumeFinal());
}

bool GameAudioPool::TryPlay(std::shared_ptr<Engine::AudioClip> clip, float volumeScale, std::uint16_t weight) {
    GameAudioUnit* unit = TakeAndPrepare(clip, weight);
    if (unit == nullptr) return false;
    unit->GetTransform().SetLocalPosition(glm::vec3(0.0f));
    StartPlaying(*unit, clip, volumeScale);
    return true;
}

bool GameAudioPool::TryPlay(std::shared_ptr<Engine::AudioClip> clip, const glm::vec3& position, float volumeScale,
                            std::uint16_t weight) {
    GameAudioUnit* unit = TakeAndPrepare(clip, weight);
    if (unit == nullptr) return false;
    unit->GetTransform().SetPosition(position);
    StartPlaying(*unit, clip, volumeScale);
    return true;
}

// Accepts only a unit found in workingUnits, so a second call for the same unit returns false and
// cannot put it into sleepingUnits twice.
bool GameAudioPool::TryRecycleUnit(GameAudioUnit* unit) {
    if (unit == nullptr || unit->Pool() != this) return false;
    for (auto it = workingUnits.begin(); it != workingUnits.end(); ++it) {
        if (it->Get() != unit) continue;
        workingUnits.erase(it);
        sleepingUnits.emplace_back(unit);
        unit->SetClip(nullptr);
        unit->Owner().SetActive(false);
        return true;
    }
    return false;
}

void GameAudioPool::SetSwitchOn(bool value) {
    switchOn = value;
    // Sets the same volume again just to reach ApplyVolume with the new switch state.
    SetVolumeBasic(volumeBasic);
}

void GameAudioPool::SetSwitchOff(bool value) {
    switchOn = !value;
    SetVolumeBasic(volumeBasic);
}

void GameAudioPool::SetVolumeBasic(float value) {
    volumeBasic = value;
    ApplyVolume();
}

void GameAudioPool::SetVolumeGlobal(float value) {
    volumeGlobal = value;
    ApplyVolume();
}

void GameAudioPool::ApplyVolume() {
    const float final = VolumeFinal();
    for (const Engine::Ref<GameAudioUnit>& unit : workingUnits) {
        if (GameAudioUnit* live = unit.Get()) live->SetVolumeGlobal(final);
    }
    OnVolumeChanged.Invoke(final);
}

}  // namespace GameCode::Core
