#pragma once
// Internal: the colliders as one sync saw them, with their tree. Never changed after it is
// published, so queries on worker threads read it without locks while the main thread builds
// the next one.
//
//     snapshot.Rebuild(colliders);                     // main thread, before publishing
//     bool hit = snapshot.Raycast(origin, unitDirection, reach, mask, hitTriggers, result);
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/physics/BoundingVolumeTree.h"
#include "engine/physics/Collider.h"
#include "engine/physics/ColliderShape.h"
#include "engine/physics/RaycastHit.h"

namespace Engine {

class ColliderSnapshot {
public:
    /// Colliders by instance id; those with a non-finite shape are left out.
    void Rebuild(std::span<Collider* const> colliders);

    /// direction is unit length; reach is finite or +infinity and not negative.
    bool Raycast(const glm::vec3& origin, const glm::vec3& direction, float reach, std::uint32_t layerMask,
                 bool hitTriggers, RaycastHit& hit) const;
    /// Appends the positions (instance-id order) of the matching colliders, ascending.
    void OverlapSphere(const glm::vec3& centre, float radius, std::uint32_t layerMask, bool hitTriggers,
                       std::vector<std::uint32_t>& found) const;
    /// Every (trigger, other) pair of touching colliders, by position, ascending; two touching
    /// triggers appear once, the earlier one first.
    void TriggerPairs(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) const;

    const Ref<Collider>& ColliderAt(std::uint32_t position) const { return colliders_[position]; }
    std::size_t Count() const { return colliders_.size(); }

private:
    struct Primitive {
        ColliderShape shape;
        Bounds bounds;
        std::uint32_t layerBit;
        std::uint32_t position;  // in colliders_, which is instance-id order
        bool isTrigger;
    };

    std::vector<Primitive> primitives_;  // in the tree's leaf order
    std::vector<Ref<Collider>> colliders_;
    std::vector<Bounds> scratchBounds_;
    std::vector<Primitive> scratchPrimitives_;
    BoundingVolumeTree tree_;
};

}  // namespace Engine
