// The pool shortcuts of the access point.
#include <memory>
#include <vector>

#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/pools/VeltoAsyncSceneObjectPool.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLink.h"

namespace GameCode::Core {

void GameCorePublicAccess::MakeAllUnusedPoolToSleep() {
    VeltoAsyncSceneObjectPoolLifeManager* manager = nullptr;
    if (!VeltoAsyncSceneObjectPoolLifeManager::TryGetSingleton(manager)) return;
    // A copy: a sleeping pool destroys objects, whose callbacks may create or end pools.
    const std::vector<std::shared_ptr<VeltoAsyncSceneObjectPool>> pools = manager->AlivePools();
    for (const std::shared_ptr<VeltoAsyncSceneObjectPool>& pool : pools) {
        if (!pool->IsSleeping() && pool->CurrentAliveCount() == 0) pool->Sleep();
    }
}

void GameCorePublicAccess::ReturnToPoolOrDestroy(const Engine::Ref<Engine::SceneObject>& sceneObject) {
    Engine::SceneObject* object = sceneObject.Get();
    if (object == nullptr) return;
    auto* link = object->GetComponent<VeltoAsyncSceneObjectPoolLink>();
    if (std::shared_ptr<VeltoAsyncSceneObjectPool> pool = link == nullptr ? nullptr : link->belongToPool.lock()) {
        pool->ReturnObject(sceneObject, true);
    } else {
        Engine::Destroy(*object);
    }
}

}  // namespace GameCode::Core
