/*
 * Copies colliders into flat primitives under a bounding volume tree and answers ray, sphere and
 * trigger-pair queries from that copy. Two numberings run side by side: the tree hands out indices
 * into primitives_, while results use positions in colliders_. Each query lets the tree pick
 * candidates by bounds, filters them, and then runs the exact shape test. Rebuild must finish
 * before any query runs.
 */
#include "engine/physics/ColliderSnapshot.h"

#include <algorithm>
#include <limits>

#include "engine/physics/ShapeQueries.h"

namespace Engine {

void ColliderSnapshot::Rebuild(std::span<Collider* const> colliders) {
    colliders_.clear();
    scratchPrimitives_.clear();
    scratchBounds_.clear();
    for (Collider* collider : colliders) {
        const ColliderShape shape = collider->WorldShape();
        if (!shape.IsFinite()) continue;
        // Taken from the colliders kept so far, not from the input index: if the second of three
        // is skipped, the third gets position 1.
        const auto position = static_cast<std::uint32_t>(colliders_.size());
        colliders_.emplace_back(collider);
        const Bounds bounds = shape.WorldBounds();
        scratchPrimitives_.push_back({shape, bounds, 1u << collider->Layer(), position, collider->isTrigger});
        scratchBounds_.push_back(bounds);
    }
    tree_.Build(scratchBounds_);
    primitives_.clear();
    // Reordered to match the tree's leaves, because the query callbacks use the tree's index k
    // directly on primitives_.
    for (std::uint32_t input : tree_.Order()) primitives_.push_back(scratchPrimitives_[input]);
}

bool ColliderSnapshot::Raycast(const glm::vec3& origin, const glm::vec3& direction, float reach,
                               std::uint32_t layerMask, bool hitTriggers, RaycastHit& hit) const {
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    float bestDistance = 0.0f;
    glm::vec3 bestNormal(0.0f);
    tree_.Raycast(origin, direction, reach, [&](std::uint32_t k, float& limit) {
        const Primitive& primitive = primitives_[k];
        if ((primitive.layerBit & layerMask) == 0 || (primitive.isTrigger && !hitTriggers)) return;
        float distance = 0.0f;
        glm::vec3 normal;
        if (!ShapeQueries::Ray(primitive.shape, origin, direction, limit, distance, normal)) return;
        // Equal distances go to the earlier collider, whatever the tree's layout.
        if (best != std::numeric_limits<std::uint32_t>::max() &&
            (distance > bestDistance || (distance == bestDistance && primitive.position > best))) {
            return;
        }
        // Tested before best and limit change, so a destroyed collider can't hide a live one
        // behind it.
        if (!colliders_[primitive.position]) return;  // destroyed since the sync
        best = primitive.position;
        bestDistance = distance;
        bestNormal = normal;
        // Written back through the reference, so later candidates are tested only up to the best
        // hit so far.
        limit = distance;
    });
    // A miss leaves hit as it came in.
    if (best == std::numeric_limits<std::uint32_t>::max()) return false;
    hit.point = origin + direction * bestDistance;
    hit.normal = bestNormal;
    hit.distance = bestDistance;
    hit.collider = colliders_[best];
    return true;
}

void ColliderSnapshot::OverlapSphere(const glm::vec3& centre, float radius, std::uint32_t layerMask,
                                     bool hitTriggers, std::vector<std::uint32_t>& found) const {
    // Entries the caller already had stay in front, and only the newly appended ones are sorted.
    const std::size_t first = found.size();
    const Bounds box{centre - glm::vec3(radius), centre + glm::vec3(radius)};
    tree_.Query(box, [&](std::uint32_t k) {
        const Primitive& primitive = primitives_[k];
        if ((primitive.layerBit & layerMask) == 0 || (primitive.isTrigger && !hitTriggers)) return;
        if (!colliders_[primitive.position]) return;
        if (ShapeQueries::OverlapSphere(primitive.shape, centre, radius)) found.push_back(primitive.position);
    });
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
}

void ColliderSnapshot::TriggerPairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const {
    pairs.clear();
    for (const Primitive& trigger : primitives_) {
        if (!trigger.isTrigger) continue;
        tree_.Query(trigger.bounds, [&](std::uint32_t k) {
            const Primitive& other = primitives_[k];
            if (other.position == trigger.position) return;
            // With triggers at 2 and 5, the pass for 2 records (2, 5) and the pass for 5 drops (5,
            // 2). If 2 is not a trigger, it starts no pass of its own, so (5, 2) is kept.
            if (other.isTrigger && other.position < trigger.position) return;  // counted from the other side
            if (ShapeQueries::Overlap(trigger.shape, other.shape)) pairs.emplace_back(trigger.position, other.position);
        });
    }
    std::sort(pairs.begin(), pairs.end());
}

}  // namespace Engine
