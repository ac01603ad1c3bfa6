/*
 * Stores the capsule's local measures and turns them into a world segment with a radius, using the
 * current transform at each call.
 */
#include "engine/physics/CapsuleCollider.h"

#include "engine/core/Transform.h"

namespace Engine {

void CapsuleCollider::SetRadius(float radius) {
    radius_ = CheckedSize(radius, "radius");
    MarkShapeChanged();
}

void CapsuleCollider::SetHeight(float height) {
    height_ = CheckedSize(height, "height");
    MarkShapeChanged();
}

void CapsuleCollider::SetDirection(Axis axis) {
    direction_ = axis;
    MarkShapeChanged();
}

ColliderShape CapsuleCollider::WorldShape() const {
    const Transform& transform = GetTransform();
    const glm::vec3 scale = glm::abs(transform.LossyScale());
    const int along = static_cast<int>(direction_);
    // The other two axes, 2 and 0 when along is 1. The larger scale wins because the cross-section
    // has to stay round.
    const float across = glm::max(scale[(along + 1) % 3], scale[(along + 2) % 3]);
    const float radius = radius_ * across;
    // The height includes both caps: height 2 and radius 0.5 put the segment ends 0.5 from the
    // centre. A height below the diameter shrinks the segment to a point, which leaves a sphere.
    const float halfHeight = glm::max(height_ * scale[along] * 0.5f, radius);
    glm::vec3 axis(0.0f);
    axis[along] = 1.0f;
    const glm::vec3 offset = transform.TransformDirection(axis) * (halfHeight - radius);
    const glm::vec3 centre = WorldCenter();
    return ColliderShape::Capsule(centre - offset, centre + offset, radius);
}

}  // namespace Engine
