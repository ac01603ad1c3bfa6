#pragma once
// Schedules the particle jobs of every enabled particle-bullet batch and waits for them once,
// in its late update. Made on first use on an object of its own that survives scene loads.
//
//     ParticleBulletJobSystem::Instance().Register(batch);     // a batch does this when enabled
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace BulletJob {

class ParticleBatchBullet;

class ParticleBulletJobSystem final : public Engine::Component {
public:
    static constexpr const char* kObjectName = "[PARTICLE BULLET JOB SYSTEM]";

    /// The current scheduler, or null.
    static ParticleBulletJobSystem* DirectInstance() { return s_directInstance.Get(); }
    static void SetDirectInstance(ParticleBulletJobSystem* instance) { s_directInstance = instance; }
    /// The scheduler, made when there is none.
    static ParticleBulletJobSystem& Instance();

    void Register(ParticleBatchBullet& batch);
    void Unregister(ParticleBatchBullet& batch);

    /// The enabled batches, in the order they were enabled.
    std::vector<Engine::Ref<ParticleBatchBullet>> aliveBatchBullet;

    void LateUpdate() override;
    void OnDestroy() override;

private:
    /// The batches of this late update, taken once: target checks are game code and may enable
    /// or disable batches while the jobs are being scheduled. Kept to reuse its room.
    std::vector<Engine::Ref<ParticleBatchBullet>> scheduling_;

    static inline Engine::Ref<ParticleBulletJobSystem> s_directInstance;
};

}  // namespace BulletJob
