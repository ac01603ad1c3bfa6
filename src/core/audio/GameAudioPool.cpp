#include "src/core/audio/GameAudioPool.h"

#include <string>

#include "engine/assets/AssetAwait.h"
#include "engine/assets/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "src/core/audio/GameAudioUnit.h"

namespace GameCode::Core {

void GameAudioPool::Awake() {
    workingUnits.reserve(static_cast<std::size_t>(std::max(poolSize, 0)));
    sleepingUnits.reserve(static_cast<std::size_t>(std::max(poolSize, 0)));
    InitializeAsync(life_.Token()).Forget();
}

void GameAudioPool::OnDestroy() { life_.Cancel(); }

Engine::Task<> GameAudioPool::InitializeAsync(Engine::CancellationToken token) {
    if (!unitTemplate) {
        Engine::Log::Error(kMissingUnitTemplateError);
        co_return;
    }
    Engine::Ref<GameAudioPool> self = this;
    auto batch = Engine::Assets::InstantiateAsync(unitTemplate, poolSize, &GetTransform());
    try {
        co_await Engine::WaitAsync(batch, token);
    } catch (const Engine::OperationCanceled&) {
        batch.Cancel();
        co_return;
    }
    GameAudioPool* pool = self.Get();
    if (pool == nullptr || !batch.Succeeded()) co_return;
    int found = 0;
    for (const Engine::Ref<Engine::SceneObject>& made : batch.Result()) {
        Engine::SceneObject* object = made.Get();
        if (object == nullptr) continue;
        object->GetTransform().SetParent(&pool->GetTransform(), false);
        object->GetTransform().SetLocalPositionAndRotation(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        object->GetTransform().SetLocalScale(glm::vec3(1.0f));
        if (auto* unit = object->GetComponent<GameAudioUnit>()) {
            unit->SetPool(pool);
            pool->sleepingUnits.emplace_back(unit);
            object->SetName("Audio [" + std::to_string(++found) + "]");
            if (Engine::AudioSource* source = unit->AudioSource()) source->SetOutputAudioMixerGroup(pool->mixerGroup);
        }
        object->SetActive(false);
    }
    pool->_poolInitialized = true;
}

GameAudioUnit* GameAudioPool::TryActiveUnit(std::uint16_t weight) {
    if (!_poolInitialized) return nullptr;
    if (!sleepingUnits.empty()) {
        Engine::Ref<GameAudioUnit> top = sleepingUnits.back();
        sleepingUnits.pop_back();
        return AddWorkingUnit(top.Get(), weight) ? top.Get() : nullptr;
    }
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
    auto at = workingUnits.begin();
    while (at != workingUnits.end() && (at->Get() == nullptr || at->Get()->Weight() < weight)) ++at;
    workingUnits.emplace(at, unit);
    unit->Owner().SetActive(true);
    return true;
}

GameAudioUnit* GameAudioPool::TakeAndPrepare(const std::shared_ptr<Engine::AudioClip>& clip, std::uint16_t weight) {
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
