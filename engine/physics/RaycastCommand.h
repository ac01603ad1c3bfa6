#pragma once
// One ray of a batch: origin, direction, reach and what it may hit. A batch answers with one hit
// per command, in command order; a command that hits nothing leaves an empty hit (no collider).
// A zero direction (so an all-zero command), a non-finite origin or direction, and a reach that
// is NaN or negative hit nothing.
//
//     NativeArray<RaycastCommand> commands(n, Allocator::TempJob);
//     NativeArray<RaycastHit> hits(n, Allocator::TempJob);
//     commands[0] = RaycastCommand(origin, forward, QueryParameters(mask), 10.0f);
//     JobHandle done = RaycastCommand::ScheduleBatch(commands, hits, 8);
//     done.Complete();
#include <limits>
#include <span>

#include <glm/glm.hpp>

#include "engine/jobs/JobHandle.h"
#include "engine/jobs/NativeArray.h"
#include "engine/physics/QueryParameters.h"
#include "engine/physics/RaycastHit.h"

namespace Engine {

class ColliderSnapshot;

struct RaycastCommand {
    glm::vec3 from{0.0f};
    glm::vec3 direction{0.0f};  ///< any length; normalised before use
    float distance = 0.0f;      ///< world units along the direction; +infinity for no limit
    QueryParameters queryParameters;

    RaycastCommand() = default;
    RaycastCommand(const glm::vec3& origin, const glm::vec3& towards, QueryParameters parameters = {},
                   float reach = std::numeric_limits<float>::max())
        : from(origin), direction(towards), distance(reach), queryParameters(parameters) {}

    /// Casts every command into the hit at its index, on the job workers, after dependsOn.
    /// The colliders are taken as synced at this call. minCommandsPerJob 0 lets the scheduler
    /// pick. Throws std::invalid_argument for a disposed array, fewer results than commands, a
    /// negative minCommandsPerJob. The job holds its own copies
    /// of both arrays; leave them untouched (and undisposed) until the returned handle completes.
    static JobHandle ScheduleBatch(const NativeArray<RaycastCommand>& commands, NativeArray<RaycastHit>& results,
                                   int minCommandsPerJob, const JobHandle& dependsOn = {});

    /// Internal: casts against one snapshot; any thread.
    bool Execute(const ColliderSnapshot& colliders, RaycastHit& hit) const;
    /// Internal: results[i] for commands[i], i in [begin, end).
    static void ExecuteRange(const ColliderSnapshot& colliders, std::span<const RaycastCommand> commands,
                             std::span<RaycastHit> results, std::size_t begin, std::size_t end);
};

}  // namespace Engine
