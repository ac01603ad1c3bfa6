/*
 * Turns a checked local radius into a world-space sphere.
 */
#include "engine/physics/SphereCollider.h"

#include "engine/core/Transform.h"

namespace Engine {

void SphereCollider::SetRadius(float radius) {
    radius_ = CheckedSize(radius, "radius");
    MarkShapeChanged();
}

ColliderShape SphereCollider::WorldShape() const {
    // Mirrored axes have negative scale; without abs, -2 would lose to 1.
    const glm::vec3 scale = glm::abs(GetTransform().LossyScale());
    return ColliderShape::Sphere(WorldCenter(), radius_ * glm::max(scale.x, glm::max(scale.y, scale.z)));
}

}  // namespace Engine
