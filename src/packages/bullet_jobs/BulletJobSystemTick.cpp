#include <algorithm>
#include <cstdint>
#include <optional>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/SortJob.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletJobSystemJobs.h"
#include "src/packages/bullet_jobs/BulletJobSystemTick.h"

namespace BulletJob {

using Engine::Allocator;
using Engine::JobHandle;
using Engine::JobScheduler;

namespace {
constexpr int kSweepFlushBatch = 4;
constexpr int kFadingBatch = 16;
constexpr int kRecalculationBatch = 512;
constexpr std::size_t kSortInlineKeys = 4096;

/// The first count elements of a kept array, which grows (by half as much again, at least) when
/// it is shorter. Its elements keep what the last tick left in them.
template <typename T>
std::span<T> KeptSpan(Engine::NativeArray<T>& kept, std::size_t count) {
    if (!kept.IsCreated() || kept.Length() < count) {
        const std::size_t length = std::max(count, kept.IsCreated() ? kept.Length() + kept.Length() / 2 : count);
        kept = Engine::NativeArray<T>(length, Allocator::Persistent, Engine::NativeArrayOptions::UninitializedMemory);
    }
    return kept.AsSpan().first(count);
}

/// The move job as a writing transform job: each root's bullets on one thread (see
/// BulletMemoryOrder), with no regrouping while the set and the hierarchy stay as they are.
struct MoveWriting {
    BulletJobSystem::MoveBulletsJob job;
    BulletMemoryOrder* order;
    Engine::TransformAccessArray transforms;
    void Execute() {
        order->Prepare(transforms);
        order->Run(job);
    }
};
}  // namespace

void BulletJobSystem::SingletonLateTick(float /*deltaTime*/) {
    if (!containersCreated_) return;
    // What game code did since the last tick: bullets it destroyed, and calls left over from a
    // tick that ended early.
    DropDestroyedBullets();
    RunDeferredCalls();
    ReorderAliveBullets();

    currentGameTime = SceneTime();
    RemoveAllInvalidTargets();

    // Declared before the containers, so that their pending jobs are done before it is given back.
    StorageLoan loan(*this);
    TickStorage& kept = loan.Storage();
    std::optional<TickContainers> containers(std::in_place);
    TickContainers& tick = *containers;
    const std::size_t alive = aliveBullets.size();
    const std::size_t fading = fadingOutBullets.size();
    const auto sweeps = static_cast<std::size_t>(collisionSafeBulletCount);

    // Every entry is written by the read (its target's position or its fallback).
    tick.targetPositions = KeptSpan(kept.targetPositions, headingPositionFallback.Length());
    if (!kept.explosionIndices.IsCreated()) kept.explosionIndices = Engine::NativeQueue<int>(Allocator::Persistent);
    kept.explosionIndices.Clear();
    tick.explosionIndices = kept.explosionIndices;
    if (sweeps > 0) {
        // The move job empties every alive bullet's slot before it may fill it: what an earlier
        // tick left in a kept slot is never swept.
        tick.sweepRequests = KeptSpan(kept.sweepRequests, alive);
    }
    tick.hitPositions = Engine::NativeParallelHashMap<int, glm::vec3>(sweeps, Allocator::TempJob);
    tick.explosionMap = Engine::NativeHashMap<int, bool>(manuallyExplosionCacheIndex.size() + kInitialManualExplosions, Allocator::TempJob);
    for (const ManualExplosion& entry : manuallyExplosionCacheIndex) {
        const JobBulletLife& life = *entry.bullet.Life();
        if (life.owner == this && !life.fading && life.slot >= 0) tick.explosionMap.TryAdd(life.slot, entry.destroyBullet);
    }
    manuallyExplosionCacheIndex.clear();
    tick.alphas = KeptSpan(kept.alphas, fading);  // every entry is written by the fading job

    if (alive > 0) ScheduleChain(tick, sweeps);
    if (fading > 0) {
        const JobHandle faded = JobScheduler::ScheduleParallelFor(
            CalculateFadingOutJob{currentGameTime, fadingOutTimer.AsSpan(), tick.alphas}, static_cast<int>(fading),
            kFadingBatch);
        tick.pending.handle = JobHandle::Combine(tick.pending.handle, faded);
    }

    // The tick's completion point: every job (prediction included) is done before the loops.
    // Without alive bullets there is nothing to read, move or sweep, and without fading ones
    // nothing to fade: those jobs are not scheduled at all.
    const bool predicting = !predicationCacheIndex.empty();
    if (predicting) {
        PreparePredication(tick);
        tick.pending.handle = SchedulePredicationCommands(tick, tick.pending.handle);
    }
    tick.pending.handle.Complete();
    tick.explosionKeys = tick.explosionMap.GetKeyArray(Allocator::TempJob);
    // The prediction's rays go to the workers first, so that an inline sort overlaps them.
    if (predicting) FlushPredication(tick);
    Engine::SortJob<int> sort{tick.explosionKeys};
    if (tick.explosionKeys.Length() <= kSortInlineKeys) {
        sort.Execute();  // a hand-off to a worker would cost about as much as the sort
    } else {
        tick.pending.handle = JobHandle::Combine(tick.pending.handle, sort.Schedule());
    }
    tick.pending.handle.Complete();
    if (predicting) predicationIndicatorTransforms.Clear();

    {
        GameCallScope scope(*this);
        RunFadingLoop(tick);
        RunExplosionLoop(tick);
    }
    containers.reset();
    RunDeferredCalls();
    DropDestroyedBullets();
    CallExplosions();
}

void BulletJobSystem::ScheduleChain(TickContainers& tick, std::size_t sweeps) {
    const std::span<glm::vec3> targets = tick.targetPositions;
    const std::span<glm::vec3> fallbacks = headingPositionFallback.AsSpan();
    JobHandle recalculated = JobScheduler::ScheduleParallelFor(
        ReadAndRecalculateJob{ReadFollowPositionJob{targets, fallbacks, targetTransforms},
                              RecalculateDirtyBulletJob{currentGameTime, safeDestroyTime, calculationMark.AsSpan(),
                                                        bulletInfos.AsSpan(), targets, fallbacks, spawnPosition.AsSpan(),
                                                        bulletTransforms}},
        static_cast<int>(bulletTransforms.Length()), kRecalculationBatch);
    tick.pending.handle = recalculated;
    JobHandle last = JobScheduler::Schedule(
        MoveWriting{MoveBulletsJob{currentGameTime, Engine::Time::DeltaTime(), bulletInfos.AsSpan(), targets,
                                   spawnPosition.AsSpan(), tick.explosionIndices.AsParallelWriter(), tick.sweepRequests},
                    &memoryOrder_, bulletTransforms},
        recalculated);
    tick.pending.handle = last;

    if (sweeps > 0) {
        tick.sweepCommands = Engine::NativeArray<Engine::RaycastCommand>(sweeps, Allocator::TempJob);
        tick.sweepHits = Engine::NativeArray<Engine::RaycastHit>(sweeps, Allocator::TempJob);
        tick.sweepBulletIndices = Engine::NativeArray<int>(sweeps, Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
        JobHandle built = JobScheduler::Schedule(
            BuildSafeCollisionJobs{tick.sweepCommands, tick.sweepBulletIndices, tick.sweepRequests}, last);
        tick.pending.handle = built;
        JobHandle cast = Engine::RaycastCommand::ScheduleBatch(tick.sweepCommands, tick.sweepHits, 0, built);
        tick.pending.handle = cast;
        last = JobScheduler::ScheduleParallelFor(
            FlushSafeCollisionJob{tick.sweepBulletIndices, tick.sweepHits, tick.explosionIndices.AsParallelWriter(),
                                  tick.hitPositions.AsParallelWriter()},
            static_cast<int>(sweeps), kSweepFlushBatch, cast);
        tick.pending.handle = last;
    }
    tick.pending.handle = JobScheduler::Schedule(ConstructIndexJob{tick.explosionIndices, tick.explosionMap}, last);
}

void BulletJobSystem::PrefetchAliveRows(std::size_t index) const {
    if (index >= aliveBullets.size()) return;
    __builtin_prefetch(&aliveBullets[index]);
    __builtin_prefetch(&bulletInfos[index]);
    __builtin_prefetch(&calculationMark[index]);
    __builtin_prefetch(&spawnPosition[index]);
    __builtin_prefetch(&headingPositionFallback[index]);
    __builtin_prefetch(&bulletTransforms.Get(index));
    __builtin_prefetch(&targetTransforms.Get(index));
    memoryOrder_.Prefetch(index);
}

void BulletJobSystem::PrefetchAliveBullet(std::size_t index) const {
    if (index >= aliveBullets.size()) return;
    aliveBullets[index].Prefetch();
    __builtin_prefetch(bulletTransforms.Get(index).Life().get());
    __builtin_prefetch(targetTransforms.Get(index).Life().get());
}

void BulletJobSystem::PrefetchAliveLives(std::size_t index) const {
    if (index < aliveBullets.size()) aliveBullets[index].PrefetchObjectLife();
}

void BulletJobSystem::RunFadingLoop(TickContainers& tick) {
    const std::span<float> alphas = tick.alphas;
    std::size_t count = alphas.size();
    for (std::size_t j = 0; j < count && j < fadingOutBullets.size();) {
        IJobBullet* bullet = fadingOutBullets[j].Get();
        if (bullet != nullptr && alphas[j] > 0.0f) {
            bullet->SetBulletFadingAlpha(alphas[j]);
            ++j;
            continue;
        }
        // Removal moves the last fading bullet into j; its alpha follows it.
        if (bullet == nullptr) {
            RemoveFadingSlot(static_cast<int>(j));
        } else {
            UnregisterNow(*bullet);
        }
        alphas[j] = alphas[count - 1];
        --count;
        if (bullet != nullptr) {
            bullet->SetIsBulletFadingOut(false);
            bullet->DestroyBullet();
        }
    }
}

void BulletJobSystem::RunExplosionLoop(TickContainers& tick) {
    const std::span<int> keys = tick.explosionKeys.AsSpan();
    // From the highest index down: a removal only moves a bullet from above the current key.
    for (std::size_t k = keys.size(); k-- > 0;) {
        // Keys ahead are lower (still unchanged) indices; the last slots are the ones a removal moves.
        const auto ahead = [&](std::size_t by) { return by <= k ? static_cast<std::size_t>(keys[k - by]) : SIZE_MAX; };
        PrefetchAliveRows(ahead(kPrefetchAhead));
        PrefetchAliveBullet(ahead(kPrefetchAhead / 2));
        PrefetchAliveLives(ahead(kPrefetchAhead / 4));
        if (aliveBullets.size() > 2) {
            PrefetchAliveBullet(aliveBullets.size() - 3);
            PrefetchAliveLives(aliveBullets.size() - 2);
        }
        const int index = keys[k];
        if (index < 0 || static_cast<std::size_t>(index) >= aliveBullets.size()) continue;
        IJobBullet* bullet = aliveBullets[static_cast<std::size_t>(index)].Get();
        if (bullet == nullptr) {
            RemoveAliveSlot(index);
            continue;
        }
        // The queue's handle keeps the bullet's life while the slot is rewritten below.
        explosionQueue.push_back(aliveBullets[static_cast<std::size_t>(index)]);
        bool destroy = false;
        if (!tick.explosionMap.TryGetValue(index, destroy) || !destroy) continue;
        glm::vec3 hitPoint;
        if (bulletInfos[static_cast<std::size_t>(index)].collisionSafe > 0 && tick.hitPositions.TryGetValue(index, hitPoint)) {
            if (Engine::Transform* root = bulletTransforms.Get(static_cast<std::size_t>(index)).Get()) root->SetPosition(hitPoint);
        }
        UnregisterNow(*bullet);
        bullet->SetIsBulletFadingOut(true);
        RegisterNow(*bullet);
    }
}

void BulletJobSystem::CallExplosions() {
    for (std::size_t k = 0; k < explosionQueue.size(); ++k) {
        IJobBullet* bullet = explosionQueue[k].Get();
        if (bullet == nullptr) continue;
        // One bullet's exception is logged and does not keep the others from exploding.
        try {
            bullet->ExplodeBullet();
        } catch (...) {
            Engine::Log::CurrentException();
        }
    }
    explosionQueue.clear();
}

}  // namespace BulletJob
