/*
 * Shares ownership of the registered pools and puts idle ones to sleep, at most one per tick, the
 * earliest registered first. Pools enter the list when created and leave it when destroyed, or all
 * together when the manager starts or releases memory.
 */
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"

#include <algorithm>

#include "engine/core/Time.h"
#include "engine/tasks/TaskWaits.h"

namespace GameCode::Core {

void VeltoAsyncSceneObjectPoolLifeManager::Register(std::shared_ptr<VeltoAsyncSceneObjectPool> pool) {
    alivePools.push_back(std::move(pool));
}

void VeltoAsyncSceneObjectPoolLifeManager::Unregister(const VeltoAsyncSceneObjectPool& pool) {
    auto it = std::find_if(alivePools.begin(), alivePools.end(), [&](const auto& p) { return p.get() == &pool; });
    if (it != alivePools.end()) alivePools.erase(it);
}

void VeltoAsyncSceneObjectPoolLifeManager::SingletonTick(float /*deltaTime*/) {
    const double now = Engine::Time::ScaledTime();
    for (const std::shared_ptr<VeltoAsyncSceneObjectPool>& pool : alivePools) {
        // A pool still waking has nothing handed out and could pass for idle; putting it to sleep
        // would cancel its own batch.
        if (pool->IsSleeping() || pool->IsDoingAsyncJob()) continue;
        if (pool->CurrentAliveCount() == 0 && !pool->DontAutoSleep() &&
            pool->HasNoBeenUsedForSomeTime(now, kIdleSeconds)) {
            pool->Sleep();
            return;  // one pool a frame
        }
    }
}

void VeltoAsyncSceneObjectPoolLifeManager::InitSyncInEditor() { alivePools.clear(); }

Engine::Task<void> VeltoAsyncSceneObjectPoolLifeManager::InitAsync() {
    alivePools.clear();
    co_await Engine::Yield();
}

void VeltoAsyncSceneObjectPoolLifeManager::ReleaseMemory(bool isQuitingPlayMode) {
    // A copy: each destruction unregisters its pool from the list.
    const std::vector<std::shared_ptr<VeltoAsyncSceneObjectPool>> pools = alivePools;
    if (!isQuitingPlayMode) {
        // The test reads i before lowering it, so three pools are visited as 2, 1, 0 and an empty
        // list is skipped.
        for (std::size_t i = pools.size(); i-- > 0;) pools[i]->DestroyAndRelease(false);
    }
    alivePools.clear();
}

}  // namespace GameCode::Core
