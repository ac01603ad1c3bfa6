/*
 * Checks and translates the public query calls, then runs them on a snapshot obtained from
 * PhysicsScene. Each call takes one snapshot and holds it to the end, so a sync that publishes a
 * newer one meanwhile can't change or free what the call reads. The only state kept here is the
 * global trigger setting and a per-thread result buffer.
 */
#include "engine/physics/Physics.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

#include "engine/physics/PhysicsScene.h"

namespace Engine {
namespace {

// Relaxed access is enough because no other data is published through this flag.
std::atomic<bool> queriesHitTriggers{true};

void CheckSphere(const glm::vec3& centre, float radius) {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)) {
        throw std::invalid_argument("an overlap sphere's centre must be finite");
    }
    // The finite test is needed beside the comparison, since NaN < 0 is false. A radius of 0 is
    // allowed.
    if (!std::isfinite(radius) || radius < 0.0f) {
        throw std::invalid_argument("an overlap sphere's radius must be finite and not negative");
    }
}

void Overlapping(const ColliderSnapshot& snapshot, const glm::vec3& centre, float radius, std::int32_t layerMask,
                 QueryTriggerInteraction triggers, std::vector<std::uint32_t>& found) {
    CheckSphere(centre, radius);
    found.clear();
    // The cast keeps the bit pattern, so a mask of -1 selects all 32 layers.
    snapshot.OverlapSphere(centre, radius, static_cast<std::uint32_t>(layerMask), Physics::HitsTriggers(triggers),
                           found);
}

}  // namespace

bool Physics::QueriesHitTriggers() { return queriesHitTriggers.load(std::memory_order_relaxed); }

void Physics::SetQueriesHitTriggers(bool hit) { queriesHitTriggers.store(hit, std::memory_order_relaxed); }

bool Physics::HitsTriggers(QueryTriggerInteraction triggers) {
    // Collide and the remaining explicit setting override the global flag; only UseGlobal reads
    // it.
    return triggers == QueryTriggerInteraction::UseGlobal ? QueriesHitTriggers()
                                                          : triggers == QueryTriggerInteraction::Collide;
}

bool Physics::Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit, float maxDistance,
                      std::int32_t layerMask, QueryTriggerInteraction triggers) {
    return Raycast(RaycastCommand(origin, direction, QueryParameters(layerMask, triggers), maxDistance), hit);
}

bool Physics::Raycast(const RaycastCommand& command, RaycastHit& hit) {
    // The temporary shared pointer lives until the full expression ends, which keeps the snapshot
    // alive throughout Execute.
    return command.Execute(*PhysicsScene::Get().ForQuery(), hit);
}

std::vector<Ref<Collider>> Physics::OverlapSphere(const glm::vec3& centre, float radius, std::int32_t layerMask,
                                                  QueryTriggerInteraction triggers) {
    const auto snapshot = PhysicsScene::Get().ForQuery();
    std::vector<std::uint32_t> found;
    Overlapping(*snapshot, centre, radius, layerMask, triggers, found);
    std::vector<Ref<Collider>> colliders;
    colliders.reserve(found.size());
    for (std::uint32_t position : found) {
        // Positions mean something only in the snapshot that produced them, so the lookup must use
        // the same one as the search.
        colliders.push_back(snapshot->ColliderAt(position));
    }
    return colliders;
}

std::size_t Physics::OverlapSphereNonAlloc(const glm::vec3& centre, float radius, std::span<Ref<Collider>> results,
                                           std::int32_t layerMask, QueryTriggerInteraction triggers) {
    const auto snapshot = PhysicsScene::Get().ForQuery();
    // One buffer per thread, so jobs running this at the same time don't share it.
    thread_local std::vector<std::uint32_t> found;  // keeps its capacity: no allocation once warm
    Overlapping(*snapshot, centre, radius, layerMask, triggers, found);
    // With 5 colliders touching and room for 3, the first 3 are written and 3 is returned. Slots
    // past the count keep their old contents.
    const std::size_t count = std::min(found.size(), results.size());
    for (std::size_t i = 0; i < count; ++i) results[i] = snapshot->ColliderAt(found[i]);
    return count;
}

void Physics::SyncTransforms() { PhysicsScene::Get().Sync(); }

}  // namespace Engine
