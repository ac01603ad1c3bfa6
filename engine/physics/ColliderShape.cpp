/*
 * Builds the world-space shapes that queries test and gives their bounds. Each factory fills just
 * the fields its kind uses and leaves the rest at their finite defaults, which lets IsFinite check
 * every field without looking at the kind.
 */
#include "engine/physics/ColliderShape.h"

#include <cmath>

namespace Engine {
namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

ColliderShape ColliderShape::Sphere(const glm::vec3& centre, float radius) {
    ColliderShape shape;
    shape.kind = ColliderShapeKind::Sphere;
    shape.centre = centre;
    shape.segmentA = centre;
    shape.segmentB = centre;
    shape.radius = radius;
    return shape;
}

ColliderShape ColliderShape::Box(const glm::vec3& centre, const glm::mat3& axes, const glm::vec3& halfExtents) {
    ColliderShape shape;
    shape.kind = ColliderShapeKind::Box;
    shape.centre = centre;
    shape.axes = axes;
    shape.halfExtents = halfExtents;
    return shape;
}

ColliderShape ColliderShape::Capsule(const glm::vec3& a, const glm::vec3& b, float radius) {
    ColliderShape shape;
    shape.kind = ColliderShapeKind::Capsule;
    shape.centre = (a + b) * 0.5f;
    shape.segmentA = a;
    shape.segmentB = b;
    shape.radius = radius;
    return shape;
}

Bounds ColliderShape::WorldBounds() const {
    // The absolute values stop negative axis components from cancelling. A box with half extents
    // of 1, turned 45 degrees about z, reaches 0.707 + 0.707 = 1.414 along x.
    if (kind == ColliderShapeKind::Box) {
        // Extent along each world axis: the box's half extents projected onto it.
        const glm::vec3 extent = glm::abs(axes[0]) * halfExtents.x + glm::abs(axes[1]) * halfExtents.y +
                                 glm::abs(axes[2]) * halfExtents.z;
        return {centre - extent, centre + extent};
    }
    // With the segment from (0, 0, 0) to (0, 1, 0) and radius 0.5, this gives (-0.5, -0.5, -0.5)
    // to (0.5, 1.5, 0.5).
    const glm::vec3 r(radius);
    return {glm::min(segmentA, segmentB) - r, glm::max(segmentA, segmentB) + r};
}

bool ColliderShape::IsFinite() const {
    return Finite(centre) && Finite(axes[0]) && Finite(axes[1]) && Finite(axes[2]) && Finite(halfExtents) &&
           Finite(segmentA) && Finite(segmentB) && std::isfinite(radius);
}

}  // namespace Engine
