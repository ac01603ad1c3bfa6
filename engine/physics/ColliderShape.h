#pragma once
// The world-space form of one collider as queries see it, and its axis-aligned bounds. A sphere
// is a capsule whose core segment has zero length, so both share the segment fields.
//
//     ColliderShape ball = ColliderShape::Sphere({0, 1, 0}, 0.5f);
//     Bounds box = ball.WorldBounds();
#include <cstdint>

#include <glm/glm.hpp>

namespace Engine {

enum class ColliderShapeKind : std::uint8_t { Sphere, Box, Capsule };

struct Bounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};

    bool Overlaps(const Bounds& other) const {
        return min.x <= other.max.x && max.x >= other.min.x && min.y <= other.max.y && max.y >= other.min.y &&
               min.z <= other.max.z && max.z >= other.min.z;
    }
    glm::vec3 Centre() const { return (min + max) * 0.5f; }
};

struct ColliderShape {
    ColliderShapeKind kind = ColliderShapeKind::Sphere;
    glm::vec3 centre{0.0f};       ///< box centre; sphere and capsule: middle of the segment
    glm::mat3 axes{1.0f};         ///< box: world directions of its local x, y and z (columns)
    glm::vec3 halfExtents{0.0f};  ///< box
    glm::vec3 segmentA{0.0f};     ///< sphere and capsule core segment (A == B for a sphere)
    glm::vec3 segmentB{0.0f};
    float radius = 0.0f;          ///< sphere and capsule

    static ColliderShape Sphere(const glm::vec3& centre, float radius);
    static ColliderShape Box(const glm::vec3& centre, const glm::mat3& axes, const glm::vec3& halfExtents);
    static ColliderShape Capsule(const glm::vec3& a, const glm::vec3& b, float radius);

    Bounds WorldBounds() const;
    /// All numbers finite: a shape built from a broken transform is left out of queries.
    bool IsFinite() const;
};

}  // namespace Engine
