#pragma once
// Internal: makes the units of an audio pool (GameAudioPool, GameMusicPool) when it wakes: poolSize
// copies of its unitTemplate in one batched instantiation, each laid at the pool's origin, given to
// the pool, named, routed to its mixer group and put to sleep. A pool destroyed meanwhile cancels
// the batch through its token and gets nothing.
//
//     InstantiatePoolUnitsAsync<GameAudioUnit>(this, life_.Token(),
//         [](const GameAudioPool&, int number) { return "Audio [" + std::to_string(number) + "]"; })
//         .Forget();
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/assets/AssetAwait.h"
#include "engine/assets/Assets.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/CancellationToken.h"
#include "engine/tasks/Task.h"

namespace GameCode::Core {

/// Fills pool->sleepingUnits and sets pool->_poolInitialized; nameUnit(pool, n) names the n-th
/// unit made (from 1). A pool without a template logs Pool::kMissingUnitTemplateError.
template <typename Unit, typename Pool, typename NameUnit>
Engine::Task<> InstantiatePoolUnitsAsync(Pool* owner, Engine::CancellationToken token, NameUnit nameUnit) {
    if (!owner->unitTemplate) {
        Engine::Log::Error(Pool::kMissingUnitTemplateError);
        co_return;
    }
    Engine::Ref<Pool> self = owner;
    auto batch = Engine::Assets::InstantiateAsync(owner->unitTemplate, owner->poolSize, &owner->GetTransform());
    try {
        co_await Engine::WaitAsync(batch, token);
    } catch (const Engine::OperationCanceled&) {
        batch.Cancel();
        co_return;
    }
    Pool* pool = self.Get();
    if (pool == nullptr || !batch.Succeeded()) co_return;
    int found = 0;
    for (const Engine::Ref<Engine::SceneObject>& made : batch.Result()) {
        Engine::SceneObject* object = made.Get();
        if (object == nullptr) continue;
        object->GetTransform().SetParent(&pool->GetTransform(), false);
        object->GetTransform().SetLocalPositionAndRotation(glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        object->GetTransform().SetLocalScale(glm::vec3(1.0f));
        if (auto* unit = object->GetComponent<Unit>()) {
            unit->SetPool(pool);
            pool->sleepingUnits.emplace_back(unit);
            object->SetName(nameUnit(*pool, ++found));
            if (Engine::AudioSource* source = unit->AudioSource()) source->SetOutputAudioMixerGroup(pool->mixerGroup);
        }
        object->SetActive(false);
    }
    pool->_poolInitialized = true;
}

}  // namespace GameCode::Core
