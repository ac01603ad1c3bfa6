#pragma once
// A batch of cheap bullets that are plain particles of one particle system. Each SpawnBullet
// emits one particle; once a frame every particle of the batch turns toward the batch's target
// at its own speed and ends within the contact range. The scheduler runs all batches' jobs.
//
//     auto& batch = object.AddComponent<BulletJob::ParticleBatchBullet>();
//     batch.system = &object.AddComponent<Engine::ParticleSystem>();
//     batch.contactRange = 0.5f;
//     batch.SpawnBullet(muzzle, enemy);                // false when the system is full
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/jobs/JobHandle.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemJobData.h"
#include "src/packages/bullet_jobs/IJobBulletTarget.h"
#include "src/packages/bullet_jobs/TargetTrack.h"

namespace BulletJob {

class ParticleBatchBullet final : public Engine::Component {
public:
    struct ParticleUpdateJob {
        float contactRange;
        glm::vec3 position;  ///< the point to home in on

        void Execute(Engine::ParticleSystemJobData& particles, int i) const;
    };

    Engine::Ref<Engine::ParticleSystem> system;
    float contactRange = 0.0f;
    TargetTrack target;
    glm::vec3 lastKnownPosition{0.0f};

    /// False (and nothing changed) when the system is full. Throws Engine::MissingReference when
    /// the target has no live follow transform, before anything changes.
    bool SpawnBullet(const glm::vec3& _position, IJobBulletTarget& _target);

    // Module-internal: the scheduler calls these.
    Engine::JobHandle ScheduledJobs();
    void OnJobCompleted() {}

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace BulletJob
