/*
 * Runs the jobs of all registered particle batches together, once a frame. Batches enter and leave
 * a list of weak references; the late update works from a copy of it, gathers one handle per
 * batch, waits for them all at once and then notifies the batches that still exist.
 */
#include "src/packages/bullet_jobs/ParticleBulletJobSystem.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/jobs/JobHandle.h"
#include "engine/jobs/NativeArray.h"
#include "src/packages/bullet_jobs/ParticleBatchBullet.h"

namespace BulletJob {

ParticleBulletJobSystem& ParticleBulletJobSystem::Instance() {
    if (ParticleBulletJobSystem* existing = DirectInstance()) return *existing;
    Engine::SceneObject& object = Engine::SceneObject::Create(kObjectName);
    object.DontDestroyOnLoad();
    ParticleBulletJobSystem& created = object.AddComponent<ParticleBulletJobSystem>();
    // Recorded so that the next call finds this scheduler instead of making a second one.
    s_directInstance = &created;
    return created;
}

void ParticleBulletJobSystem::Register(ParticleBatchBullet& batch) {
    const Engine::Ref<ParticleBatchBullet> ref(&batch);
    // A batch registered twice keeps one entry, so its jobs are scheduled once a frame.
    if (std::find(aliveBatchBullet.begin(), aliveBatchBullet.end(), ref) == aliveBatchBullet.end()) {
        aliveBatchBullet.push_back(ref);
    }
}

void ParticleBulletJobSystem::Unregister(ParticleBatchBullet& batch) {
    std::erase(aliveBatchBullet, Engine::Ref<ParticleBatchBullet>(&batch));
}

void ParticleBulletJobSystem::LateUpdate() {
    std::erase_if(aliveBatchBullet, [](const Engine::Ref<ParticleBatchBullet>& batch) { return !batch; });
    if (aliveBatchBullet.empty()) return;
    // A batch enabled meanwhile joins next frame; one disabled or destroyed before its turn is skipped.
    scheduling_.assign(aliveBatchBullet.begin(), aliveBatchBullet.end());
    const std::size_t batches = scheduling_.size();
    Engine::NativeArray<Engine::JobHandle> handles(batches, Engine::Allocator::TempJob);
    const std::span<Engine::JobHandle> scheduled = handles.AsSpan();
    std::size_t count = 0;
    try {
        for (; count < batches; ++count) {
            ParticleBatchBullet* batch = scheduling_[count].Get();
            // A skipped batch leaves its slot's handle unset: with the second of three disabled,
            // slots 0 and 2 hold jobs and all three are still combined.
            if (batch != nullptr && batch->IsActiveAndEnabled()) scheduled[count] = batch->ScheduledJobs();
        }
    } catch (...) {
        // The jobs already scheduled finish before the exception leaves the late update.
        try {
            // count is the index of the batch that threw, so if batch 2 throws, handles 0 and 1
            // are waited for. A failure in this wait is swallowed so that the first exception is
            // the one rethrown.
            Engine::JobHandle::Combine(scheduled.first(count)).Complete();
        } catch (...) {
        }
        handles.Dispose();
        scheduling_.clear();
        throw;
    }
    Engine::JobHandle::Combine(std::span<const Engine::JobHandle>(scheduled)).Complete();
    handles.Dispose();
    for (const Engine::Ref<ParticleBatchBullet>& batch : scheduling_) {
        if (ParticleBatchBullet* live = batch.Get()) live->OnJobCompleted();
    }
    scheduling_.clear();
}

void ParticleBulletJobSystem::OnDestroy() {
    // Cleared only while it names this object; destroying a replaced scheduler leaves its
    // successor in place.
    if (s_directInstance == Engine::Ref<ParticleBulletJobSystem>(this)) s_directInstance.Reset();
    aliveBatchBullet.clear();
    scheduling_.clear();
}

}  // namespace BulletJob
