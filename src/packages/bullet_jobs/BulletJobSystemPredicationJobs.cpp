/*
 * Follows a bullet's path from its spawn position as a chain of straight rays and finds the first
 * one that hits. Workers put the rays into a shared queue in no fixed order, so a single job sorts
 * them and lays them out as one block per request. After the cast, a request scans its own block
 * and moves its indicator to the first hit, or to the bullet's target position if there is none.
 */
#include "src/packages/bullet_jobs/BulletJobSystemPredicationJobs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/jobs/NativeArray.h"
#include "src/packages/bullet_jobs/BulletMath.h"

namespace BulletJob {

using namespace BulletMath;

namespace {
constexpr float kLastRayExtraReach = 4.0f;

bool IsStraightType(ProceduralPathType type) {
    return type == ProceduralPathType::None || type == ProceduralPathType::Sin || type == ProceduralPathType::Line;
}
}  // namespace

// Sideways offsets come from the curves at the fraction of the lifetime, forward distance from the
// speed: at time 1 of 2 with speed 10, the curves are read at 0.5 and z is 10.
glm::vec3 BulletJobSystem::BuildPredicationCommandsJob::EvaluateLocalPositionAtTime(float _time, const BulletInfo& _info) {
    const float progress = _time / _info.maxLifetime;
    return {_info.quadraticParameter.x.Evaluate(progress), _info.quadraticParameter.y.Evaluate(progress),
            _info.speed * _time};
}

void BulletJobSystem::BuildPredicationCommandsJob::Execute(int k) const {
    const auto request = static_cast<std::size_t>(k);
    const int b = predicationIndices[request];
    const BulletInfo& info = infos[static_cast<std::size_t>(b)];
    // No rays for these: the request's block stays empty and its indicator is not moved.
    if (info.estDeadTime == std::numeric_limits<float>::infinity() || IsPolarPathType(info.quadraticParameter.x.type)) {
        return;
    }
    const bool straight = IsStraightType(info.quadraticParameter.x.type) && IsStraightType(info.quadraticParameter.y.type);
    const glm::vec3 target = targetPosition[static_cast<std::size_t>(b)];
    const glm::vec3 start = spawnPosition[static_cast<std::size_t>(b)];
    const float d = AtLeastEpsilon(glm::length(target - start));
    int count = 1;
    if (!straight) {
        // Whole part of d / step, plus one; bounded so that the conversion is defined.
        const float steps = std::floor(d / stepLength);
        count = steps >= static_cast<float>(kMaxRaysPerRequest - 1) ? kMaxRaysPerRequest : static_cast<int>(steps) + 1;
    }
    const float life = info.maxLifetime;
    // The lifetime is divided, not the distance: a curved path with d 12 and stepLength 5 gets 3
    // rays, which for a lifetime of 6 cover 2 each.
    const float step = life / static_cast<float>(count);
    const glm::mat3 frame = LookBasis((target - start) / d);
    const auto world = [&](float t) {
        glm::vec3 local = EvaluateLocalPositionAtTime(t, info);
        local.x *= info.pathBias.x;
        local.y *= info.pathBias.y;
        return start + frame * local;
    };
    const Engine::QueryParameters query(layerMask[request], Engine::QueryTriggerInteraction::UseGlobal);
    for (int m = 0; m < count; ++m) {
        const glm::vec3 from = world(static_cast<float>(m) * step);
        // Computed just as the next ray computes its start, so the chain has no gaps.
        const glm::vec3 to = world(static_cast<float>(m + 1) * step);
        const float length = AtLeastEpsilon(glm::length(to - from));
        const float reach = m == count - 1 ? length + kLastRayExtraReach : length;
        outputs.Enqueue(IndexAndRayCastCommand{k, b, m, Engine::RaycastCommand(from, (to - from) / length, query, reach)});
    }
}

void BulletJobSystem::SortAndOutputCommands::Execute() const {
    Engine::NativeArray<IndexAndRayCastCommand> sorted = inputs.ToArray(Engine::Allocator::TempJob);
    inputs.Clear();
    const std::span<IndexAndRayCastCommand> rays = sorted.AsSpan();
    // The loop below needs ascending requests, and the flush job needs path order within a request
    // to find the earliest hit.
    std::sort(rays.begin(), rays.end(), IndexAndRayCastCommandComparer{});
    std::size_t next = 0;
    for (std::size_t k = 0; k < predicationIndices.size(); ++k) {
        // Stored even for a request without rays: counts of 2, 0 and 3 give starts 0, 2 and 2, and
        // the equal pair marks the empty block.
        startIndices.Add(static_cast<int>(commands.Length()));
        bulletIndices.Add(predicationIndices[k]);
        for (; next < rays.size() && rays[next].requestIndex == static_cast<int>(k); ++next) {
            commands.Add(rays[next].command);
        }
    }
}

void BulletJobSystem::FlushPredicationPositionJob::Execute(int k, Engine::TransformAccess indicator) const {
    if (!indicator.IsValid()) return;
    const auto request = static_cast<std::size_t>(k);
    const std::size_t begin = static_cast<std::size_t>(startIndices[request]);
    const std::size_t end =
        request + 1 < startIndices.size() ? static_cast<std::size_t>(startIndices[request + 1]) : rayCastHits.size();
    if (begin >= end) return;
    glm::vec3 destination = destinations[static_cast<std::size_t>(bulletIndices[request])];
    for (std::size_t r = begin; r < end; ++r) {
        // A distance of 0 counts as a miss.
        if (rayCastHits[r].distance > 0.0f) {
            destination = rayCastHits[r].point;
            break;
        }
    }
    // Without a usable position the indicator stays where it is.
    if (!std::isnan(destination.x)) indicator.SetPosition(destination);
}

}  // namespace BulletJob
