#pragma once
// The service that knows every live object pool: once a frame it puts at most one idle pool to
// sleep (nothing handed out, not kept awake, unused for more than kIdleSeconds of game time),
// and when it is released it destroys all pools, the last created first. Both roles. Core
// module only.
//
//     co_await VeltoAsyncSceneObjectPoolLifeManager::Warmup();   // before the first pool
//     auto pool = VeltoAsyncSceneObjectPool::CreatePool("fx/hit_spark", false, 2, 10);   // now tracked
#include <memory>
#include <vector>

#include "engine/tasks/Task.h"
#include "src/core/pools/VeltoAsyncSceneObjectPool.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace GameCode::Core {

class VeltoAsyncSceneObjectPoolLifeManager final
    : public VorirUvazu::Singleton::VeltoSingleton<VeltoAsyncSceneObjectPoolLifeManager> {
public:
    /// Game seconds without use after which an idle pool falls asleep.
    static constexpr double kIdleSeconds = 5.0;

    /// Live pools in creation order.
    const std::vector<std::shared_ptr<VeltoAsyncSceneObjectPool>>& AlivePools() const { return alivePools; }
    void Register(std::shared_ptr<VeltoAsyncSceneObjectPool> pool);
    void Unregister(const VeltoAsyncSceneObjectPool& pool);

    /// Public so that the core module's benchmark can drive the walk without a frame.
    void SingletonTick(float deltaTime) override;

protected:
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    std::vector<std::shared_ptr<VeltoAsyncSceneObjectPool>> alivePools;
};

}  // namespace GameCode::Core
