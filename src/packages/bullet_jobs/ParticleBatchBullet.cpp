/*
 * Emits bullets as particles and builds the job that steers them. The batch holds a single target,
 * so a new spawn also redirects particles already in flight. Each job works on copies of the
 * contact range and the aim point, taken when it is scheduled.
 */
#include "src/packages/bullet_jobs/ParticleBatchBullet.h"

#include "engine/core/Errors.h"
#include "engine/particles/ParticleSystemJob.h"
#include "src/packages/bullet_jobs/ParticleBulletJobSystem.h"

namespace BulletJob {

void ParticleBatchBullet::ParticleUpdateJob::Execute(Engine::ParticleSystemJobData& particles, int i) const {
    const glm::vec3 toTarget = position - particles.Position(i);
    const float dist = glm::length(toTarget);
    if (dist <= contactRange) {
        particles.SetAliveTimePercent(i, Engine::ParticleSystemJobData::kDeadPercent);
        return;
    }
    // Same speed, straight at the target (also when the target is right above or below).
    const float speed = glm::length(particles.Velocity(i));
    // Dividing by dist leaves a unit direction: toTarget (3, 0, 4) at speed 10 has dist 5 and
    // gives (6, 0, 8).
    const glm::vec3 velocity = (toTarget / dist) * speed;
    // A zero dist gets this far if contactRange is negative; the division is then not finite and
    // the particle keeps its old velocity.
    if (std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z)) particles.SetVelocity(i, velocity);
}

bool ParticleBatchBullet::SpawnBullet(const glm::vec3& _position, IJobBulletTarget& _target) {
    Engine::ParticleSystem& particles = *system;
    if (particles.ParticleCount() >= particles.MaxParticles()) return false;
    const Engine::Ref<Engine::Transform> follow = _target.GetFollowTransform();
    if (!follow) throw Engine::MissingReference("the bullet target has no live follow transform");
    // Built before Emit because it calls into the target for its hash; if that throws, no particle
    // has been emitted.
    const TargetTrack track(&_target);
    Engine::ParticleSystem::EmitParams params;
    params.position = _position;
    particles.Emit(params, 1);
    lastKnownPosition = follow->Position();
    target = track;
    return true;
}

Engine::JobHandle ParticleBatchBullet::ScheduledJobs() {
    Engine::ParticleSystem* particles = system.Get();
    if (particles == nullptr) return {};
    Engine::Ref<Engine::Transform> follow;
    // Once the target is gone or rejects its hash, the particles keep flying to the last point
    // seen.
    if (target.IsValid() && target.GetTransform(follow)) lastKnownPosition = follow->Position();
    return Engine::ParticleSystemJob::ScheduleParallelFor(ParticleUpdateJob{contactRange, lastKnownPosition}, *particles, 0);
}

void ParticleBatchBullet::OnEnable() { ParticleBulletJobSystem::Instance().Register(*this); }

void ParticleBatchBullet::OnDisable() {
    // DirectInstance, unlike Instance, does not create a scheduler just to leave it.
    if (ParticleBulletJobSystem* scheduler = ParticleBulletJobSystem::DirectInstance()) scheduler->Unregister(*this);
}

}  // namespace BulletJob
