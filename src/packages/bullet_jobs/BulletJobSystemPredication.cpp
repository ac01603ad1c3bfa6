/*
 * Casts rays along the predicted flight of requested bullets and moves an indicator transform for
 * the result. The tick calls the three steps in order: requests are copied into flat arrays, jobs
 * turn them into a sorted list of ray commands, and the rays are cast and applied to the
 * indicators. The jobs of the second step must be complete before the third, which reads the
 * length of their output.
 */
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/TransformParallelFor.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletJobSystemPredicationJobs.h"
#include "src/packages/bullet_jobs/BulletJobSystemTick.h"

namespace BulletJob {

using Engine::Allocator;
using Engine::JobHandle;

namespace {
constexpr float kStepLength = 5.0f;
// Sets the starting capacity of the command list: 3 requests reserve room for 15 rays.
constexpr std::size_t kCommandsPerRequest = 5;
constexpr int kBuildBatch = 2;
}  // namespace

void BulletJobSystem::PreparePredication(TickContainers& tick) {
    const std::size_t n = predicationCacheIndex.size();
    // Both arrays may start uninitialized because the loop below fills each entry.
    tick.requestBulletIndices = Engine::NativeArray<int>(n, Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
    tick.requestMasks = Engine::NativeArray<std::int32_t>(n, Allocator::TempJob, Engine::NativeArrayOptions::UninitializedMemory);
    predicationIndicatorTransforms.Clear();
    for (std::size_t k = 0; k < n; ++k) {
        const PredicationRequest& request = predicationCacheIndex[k];
        // The system's own record of the slot: always in range, whatever the game code reports.
        tick.requestBulletIndices[k] = request.bullet.Life()->slot;
        tick.requestMasks[k] = request.layerMask;
        // An indicator named by a later request too is left to that request: one writer each.
        bool superseded = false;
        // With requests 0 and 2 naming one indicator, request 0 is superseded and request 2 moves
        // it. Empty indicators are not compared.
        for (std::size_t later = k + 1; later < n && !superseded; ++later) {
            superseded = !request.indicator.IsEmpty() && predicationCacheIndex[later].indicator == request.indicator;
        }
        // An empty entry is added rather than skipped, so that position k here still belongs to
        // request k.
        predicationIndicatorTransforms.Add(superseded ? Engine::Ref<Engine::Transform>() : request.indicator);
    }
}

JobHandle BulletJobSystem::SchedulePredicationCommands(TickContainers& tick, const JobHandle& after) {
    const std::size_t n = predicationCacheIndex.size();
    tick.rays = Engine::NativeQueue<IndexAndRayCastCommand>(Allocator::TempJob);
    tick.commands = Engine::NativeList<Engine::RaycastCommand>(kCommandsPerRequest * n, Allocator::TempJob);
    tick.startIndices = Engine::NativeList<int>(n, Allocator::TempJob);
    tick.bulletIndices = Engine::NativeList<int>(n, Allocator::TempJob);
    const std::span<const int> indices = tick.requestBulletIndices.AsSpan();
    // Waits for after because the build reads target and start positions that the bullet jobs
    // write.
    JobHandle built = Engine::JobScheduler::ScheduleParallelFor(
        BuildPredicationCommandsJob{tick.requestMasks.AsSpan(), kStepLength, indices, bulletInfos.AsSpan(),
                                    tick.targetPositions, spawnPosition.AsSpan(), tick.rays.AsParallelWriter()},
        static_cast<int>(n), kBuildBatch, after);
    // Keeps the build job covered by the pending handle until the caller stores the one returned
    // below.
    tick.pending.handle = built;
    return Engine::JobScheduler::Schedule(
        SortAndOutputCommands{tick.rays, tick.startIndices, tick.bulletIndices, tick.commands, indices}, built);
}

void BulletJobSystem::FlushPredication(TickContainers& tick) {
    // No rays at all: no indicator moves this tick.
    if (tick.commands.IsEmpty()) return;
    tick.commandArray = tick.commands.ToArray(Allocator::TempJob);
    tick.predicationHits = Engine::NativeArray<Engine::RaycastHit>(tick.commandArray.Length(), Allocator::TempJob);
    // No dependency is passed: the commands were copied from a finished list.
    JobHandle cast = Engine::RaycastCommand::ScheduleBatch(tick.commandArray, tick.predicationHits, 0);
    JobHandle flushed = Engine::TransformParallelFor::Schedule(
        FlushPredicationPositionJob{tick.startIndices.AsSpan(), tick.bulletIndices.AsSpan(), tick.targetPositions,
                                    tick.predicationHits.AsSpan()},
        predicationIndicatorTransforms, cast);
    // The caller must complete this handle before it clears the indicator transforms or releases
    // the tick's containers.
    tick.pending.handle = JobHandle::Combine(tick.pending.handle, flushed);
}

}  // namespace BulletJob
