#pragma once
// Internal: the per-tick containers of the bullet tick. Those whose size follows the bullet
// count are views of the kept TickStorage, which the tick holds on loan while it runs; the
// others come from the per-frame job allocator and are freed when the tick ends, however it
// ends. `pending` is declared last so that its jobs are completed before anything they use
// goes away.
#include <span>
#include <utility>

#include <glm/glm.hpp>

#include "engine/jobs/JobHandle.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeHashMap.h"
#include "engine/jobs/NativeList.h"
#include "engine/jobs/NativeParallelHashMap.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/physics/RaycastCommand.h"
#include "engine/physics/RaycastHit.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"

namespace BulletJob {

class BulletJobSystem::GameCallScope {
public:
    explicit GameCallScope(BulletJobSystem& system) : system_(system) { ++system_.gameCallDepth_; }
    ~GameCallScope() { --system_.gameCallDepth_; }
    GameCallScope(const GameCallScope&) = delete;
    GameCallScope& operator=(const GameCallScope&) = delete;

private:
    BulletJobSystem& system_;
};

/// Completes a job that uses the caller's containers before they go, however the caller leaves.
struct CompletedOnExit {
    Engine::JobHandle handle;
    CompletedOnExit() = default;
    CompletedOnExit(const CompletedOnExit&) = delete;
    CompletedOnExit& operator=(const CompletedOnExit&) = delete;
    ~CompletedOnExit() {
        try {
            handle.Complete();
        } catch (...) {
            // Leaving with an exception of its own already.
        }
    }
};

/// Takes the kept arrays out of the system for one tick and puts them back when it ends: a tick
/// that game code starts from a callback finds none and makes its own, and a ReleaseMemory
/// from a callback frees them only once this tick is done with them.
class BulletJobSystem::StorageLoan {
public:
    explicit StorageLoan(BulletJobSystem& system) : system_(system), storage_(std::exchange(system.tickStorage_, {})) {}
    ~StorageLoan() {
        if (system_.containersCreated_) system_.tickStorage_ = std::move(storage_);
    }
    StorageLoan(const StorageLoan&) = delete;
    StorageLoan& operator=(const StorageLoan&) = delete;
    TickStorage& Storage() { return storage_; }

private:
    BulletJobSystem& system_;
    TickStorage storage_;
};

struct BulletJobSystem::TickContainers {
    std::span<glm::vec3> targetPositions;
    Engine::NativeQueue<int> explosionIndices;
    std::span<CollisionSafeRequest> sweepRequests;  ///< one slot per alive bullet while any is collision-safe
    Engine::NativeParallelHashMap<int, glm::vec3> hitPositions;
    Engine::NativeHashMap<int, bool> explosionMap;
    std::span<float> alphas;
    Engine::NativeArray<Engine::RaycastCommand> sweepCommands;
    Engine::NativeArray<Engine::RaycastHit> sweepHits;
    Engine::NativeArray<int> sweepBulletIndices;
    Engine::NativeArray<int> explosionKeys;

    // Collision-point prediction.
    Engine::NativeArray<int> requestBulletIndices;
    Engine::NativeArray<std::int32_t> requestMasks;
    Engine::NativeQueue<IndexAndRayCastCommand> rays;
    Engine::NativeList<Engine::RaycastCommand> commands;
    Engine::NativeList<int> startIndices;
    Engine::NativeList<int> bulletIndices;
    Engine::NativeArray<Engine::RaycastCommand> commandArray;
    Engine::NativeArray<Engine::RaycastHit> predicationHits;

    /// Completes whatever is still scheduled when the tick unwinds early.
    CompletedOnExit pending;
};

}  // namespace BulletJob
