#pragma once
// The game code's only way into the bullet system. Every operation finds the service with
// TryGetSingleton and does nothing when there is none: before warm-up, and for the whole
// process on the dedicated server, where the client-only service is refused.
//
//     co_await BulletJobSystemExtension::WarmupSingletonsOfThisModule();
//     BulletJobSystemExtension::RegisterBulletIntoSystem(bullet);
//     BulletJobSystemExtension::SetBulletDestination(bullet, {0, 0, 30});
//     BulletJobSystemExtension::DeferredExplodeManually(bullet);        // next tick
#include <cstdint>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/tasks/Task.h"
#include "src/packages/bullet_jobs/IJobBullet.h"
#include "src/packages/bullet_jobs/IJobBulletTarget.h"
#include "src/packages/bullet_jobs/ProceduralPathXY.h"

namespace BulletJob {

class BulletJobSystemExtension {
public:
    static void RegisterBulletIntoSystem(IJobBullet& _bullet);
    static void UnregisterBulletFromSystem(IJobBullet& _bullet);
    static void SetBulletFollow(IJobBullet& _bullet, const Engine::Ref<Engine::Transform>& _target);
    static void SetBulletFollow(IJobBullet& _bullet, IJobBulletTarget& _target);
    static void ClearBulletFollow(IJobBullet& _bullet);
    static void SetBulletDestination(IJobBullet& _bullet, const glm::vec3& _destination);
    static void DeferredExplodeManually(IJobBullet& _bullet, bool _destroyBullet = true);
    static void PredicateCollisionPoint(IJobBullet& _bullet, std::int32_t _collisionLayer,
                                        const Engine::Ref<Engine::Transform>& _indicator);
    /// Editor-only path drawing: does nothing in the player.
    static void PreviewPathGizmos(const ProceduralPathXY& path, float maxLifeTime, float speed, int fragment = 50);
    /// Completes once the bullet system's warm-up has completed (at once on the server).
    static Engine::Task<void> WarmupSingletonsOfThisModule();
};

}  // namespace BulletJob
