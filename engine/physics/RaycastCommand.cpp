/*
 * Casts many rays as one parallel job. ScheduleBatch checks its arguments on the calling thread,
 * then packs a collider snapshot and both arrays into a job for the scheduler. Each index runs one
 * command into the result of the same index, so no two indices write the same element.
 * ExecuteRange does the same work as a plain loop over spans.
 */
#include "engine/physics/RaycastCommand.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/physics/ColliderSnapshot.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsScene.h"

namespace Engine {
namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The job keeps the snapshot it was scheduled with, and its copies of the arrays, alive until
// it has run.
struct RaycastBatchJob {
    std::shared_ptr<const ColliderSnapshot> colliders;
    NativeArray<RaycastCommand> commands;
    NativeArray<RaycastHit> results;

    void Execute(int index) const {
        const auto i = static_cast<std::size_t>(index);
        commands[i].Execute(*colliders, results[i]);
    }
};

}  // namespace

bool RaycastCommand::Execute(const ColliderSnapshot& colliders, RaycastHit& hit) const {
    // Cleared before the checks, so a rejected command still overwrites what an earlier batch left
    // in this slot.
    hit = RaycastHit{};
    if (!Finite(from) || !Finite(direction) || std::isnan(distance) || distance < 0.0f) return false;
    const float length = glm::length(direction);
    // The negated comparison also rejects NaN. Finite components can still overflow to an infinite
    // length, which would divide down to a zero direction.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    // As unsigned, the default mask of -1 has all 32 bits set.
    return colliders.Raycast(from, direction / length, distance, static_cast<std::uint32_t>(queryParameters.layerMask),
                             Physics::HitsTriggers(queryParameters.hitTriggers), hit);
}

JobHandle RaycastCommand::ScheduleBatch(const NativeArray<RaycastCommand>& commands, NativeArray<RaycastHit>& results,
                                        int minCommandsPerJob, const JobHandle& dependsOn) {
    if (!commands.IsCreated() || !results.IsCreated()) {
        throw std::invalid_argument("batched raycasts need created command and result arrays");
    }
    if (results.Length() < commands.Length()) {
        throw std::invalid_argument("batched raycasts need one result per command");
    }
    const int count = static_cast<int>(commands.Length());  // NativeArray lengths fit an int
    JobScheduler::CheckCountAndBatch(count, minCommandsPerJob);
    // The snapshot is fetched while scheduling, not when the job starts after dependsOn.
    RaycastBatchJob job{PhysicsScene::Get().ForQuery(), commands, results};
    return JobScheduler::ScheduleParallelFor(std::move(job), count, minCommandsPerJob, dependsOn);
}

void RaycastCommand::ExecuteRange(const ColliderSnapshot& colliders, std::span<const RaycastCommand> commands,
                                  std::span<RaycastHit> results, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) commands[i].Execute(colliders, results[i]);
}

}  // namespace Engine
