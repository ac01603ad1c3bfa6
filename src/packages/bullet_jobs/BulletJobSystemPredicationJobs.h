/*
 * The three records run one after another: the first fills a queue with rays, the second sorts
 * them into lists, and the third reads the cast results and writes the indicators. They hold views
 * and container handles, so the containers have to outlive the jobs.
 */
#pragma once
// Internal: the job records of the collision-point prediction.
#include <cstdint>
#include <span>

#include <glm/glm.hpp>

#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeList.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/jobs/TransformAccess.h"
#include "engine/physics/RaycastCommand.h"
#include "engine/physics/RaycastHit.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"

namespace BulletJob {

struct BulletJobSystem::BuildPredicationCommandsJob {
    /// Rays of a chain beyond this are not cast (a target absurdly far away).
    static constexpr int kMaxRaysPerRequest = 1 << 16;

    std::span<const std::int32_t> layerMask;
    float stepLength;
    std::span<const int> predicationIndices;
    std::span<const BulletInfo> infos;
    std::span<const glm::vec3> targetPosition;
    std::span<const glm::vec3> spawnPosition;
    // Requests run on several workers, so rays arrive here in no fixed order, which is why a sort
    // follows.
    Engine::NativeQueue<IndexAndRayCastCommand>::ParallelWriter outputs;

    void Execute(int k) const;

private:
    static glm::vec3 EvaluateLocalPositionAtTime(float _time, const BulletInfo& _info);
};

struct BulletJobSystem::SortAndOutputCommands {
    Engine::NativeQueue<IndexAndRayCastCommand> inputs;
    // Gives for request k the index of its first ray in commands; its block ends where the next
    // one starts.
    Engine::NativeList<int> startIndices;
    Engine::NativeList<int> bulletIndices;
    Engine::NativeList<Engine::RaycastCommand> commands;
    std::span<const int> predicationIndices;

    void Execute() const;
};

struct BulletJobSystem::FlushPredicationPositionJob {
    std::span<const int> startIndices;
    std::span<const int> bulletIndices;
    std::span<const glm::vec3> destinations;
    std::span<const Engine::RaycastHit> rayCastHits;

    void Execute(int k, Engine::TransformAccess indicator) const;
};

}  // namespace BulletJob
