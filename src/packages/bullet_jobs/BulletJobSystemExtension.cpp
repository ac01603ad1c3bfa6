/*
 * Forwards each bullet operation to the one BulletJobSystem, which keeps all state; nothing is
 * stored here. Each call looks the system up afresh through Found, so callers hold no pointer that
 * could outlive it, and a call made while there is none is dropped, not queued. Follow, clear and
 * destination all go through SetBulletFollowStatus and differ only in the target and heading they
 * pass.
 */
#include "src/packages/bullet_jobs/BulletJobSystemExtension.h"

#include <optional>

#include "src/packages/bullet_jobs/BulletJobSystem.h"

namespace BulletJob {

namespace {
// The bool of TryGetSingleton is not looked at: the pointer starts as null, and callers test that
// alone.
BulletJobSystem* Found() {
    BulletJobSystem* system = nullptr;
    BulletJobSystem::TryGetSingleton(system);
    return system;
}
}  // namespace

void BulletJobSystemExtension::RegisterBulletIntoSystem(IJobBullet& _bullet) {
    if (BulletJobSystem* system = Found()) system->RegisterBullet(_bullet);
}

void BulletJobSystemExtension::UnregisterBulletFromSystem(IJobBullet& _bullet) {
    if (BulletJobSystem* system = Found()) system->UnregisterBullet(_bullet);
}

void BulletJobSystemExtension::SetBulletFollow(IJobBullet& _bullet, const Engine::Ref<Engine::Transform>& _target) {
    if (BulletJobSystem* system = Found()) system->SetBulletFollowStatus(_bullet, _target, std::nullopt);
}

void BulletJobSystemExtension::SetBulletFollow(IJobBullet& _bullet, IJobBulletTarget& _target) {
    if (BulletJobSystem* system = Found()) system->SetBulletFollowStatus(_bullet, _target, std::nullopt);
}

void BulletJobSystemExtension::ClearBulletFollow(IJobBullet& _bullet) {
    // An empty transform without a heading means neither target nor destination;
    // SetBulletDestination passes the same empty transform, so the heading alone tells the two
    // apart.
    if (BulletJobSystem* system = Found()) system->SetBulletFollowStatus(_bullet, Engine::Ref<Engine::Transform>(), std::nullopt);
}

void BulletJobSystemExtension::SetBulletDestination(IJobBullet& _bullet, const glm::vec3& _destination) {
    if (BulletJobSystem* system = Found()) system->SetBulletFollowStatus(_bullet, Engine::Ref<Engine::Transform>(), _destination);
}

void BulletJobSystemExtension::DeferredExplodeManually(IJobBullet& _bullet, bool _destroyBullet) {
    if (BulletJobSystem* system = Found()) system->ExplodeManually(_bullet, _destroyBullet);
}

void BulletJobSystemExtension::PredicateCollisionPoint(IJobBullet& _bullet, std::int32_t _collisionLayer,
                                                       const Engine::Ref<Engine::Transform>& _indicator) {
    if (BulletJobSystem* system = Found()) system->RequestPredication(_bullet, _collisionLayer, _indicator);
}

void BulletJobSystemExtension::PreviewPathGizmos(const ProceduralPathXY& /*path*/, float /*maxLifeTime*/,
                                                 float /*speed*/, int /*fragment*/) {}

Engine::Task<void> BulletJobSystemExtension::WarmupSingletonsOfThisModule() {
    // Registrations made before this completes may find no system and are then lost, so await it
    // first.
    co_await BulletJobSystem::Warmup();
}

}  // namespace BulletJob
