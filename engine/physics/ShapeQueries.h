#pragma once
// Exact tests of one ray, sphere or shape against one collider shape. Pure functions of their
// arguments, so they are safe on any thread.
//
//     float t; glm::vec3 n;
//     if (ShapeQueries::Ray(shape, origin, unitDirection, maxDistance, t, n)) { ... }
//     bool touching = ShapeQueries::Overlap(triggerShape, otherShape);
#include <glm/glm.hpp>

#include "engine/physics/ColliderShape.h"

namespace Engine {

class ShapeQueries {
public:
    /// Nearest entry of the ray within [0, maxDistance]. An origin inside (or on) the shape hits
    /// at distance 0 with the normal pointing back along the ray. direction must be unit length.
    static bool Ray(const ColliderShape& shape, const glm::vec3& origin, const glm::vec3& direction,
                    float maxDistance, float& distance, glm::vec3& normal);
    /// The shape and the solid sphere share at least one point.
    static bool OverlapSphere(const ColliderShape& shape, const glm::vec3& centre, float radius);
    /// The two solid shapes share at least one point.
    static bool Overlap(const ColliderShape& a, const ColliderShape& b);

    /// Squared distance between segments [p1, q1] and [p2, q2].
    static float SegmentSegmentDistanceSquared(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2,
                                               const glm::vec3& q2);
    /// Squared distance from a point to segment [a, b].
    static float PointSegmentDistanceSquared(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b);
    /// Squared distance from a point to a solid box shape (0 inside).
    static float PointBoxDistanceSquared(const ColliderShape& box, const glm::vec3& p);
};

}  // namespace Engine
