/*
 * Holds a checked local size and computes the world box from the current transform at each call.
 */
#include "engine/physics/BoxCollider.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Transform.h"

namespace Engine {

void BoxCollider::SetSize(const glm::vec3& size) {
    // A rejected edge throws before the assignment, so the old size stays.
    size_ = {CheckedSize(size.x, "size"), CheckedSize(size.y, "size"), CheckedSize(size.z, "size")};
    MarkShapeChanged();
}

ColliderShape BoxCollider::WorldShape() const {
    const Transform& transform = GetTransform();
    const glm::vec3 scale = glm::abs(transform.LossyScale());
    // The shape takes half extents: an edge of 2 at scale -3 gives 3.
    return ColliderShape::Box(WorldCenter(), glm::mat3_cast(transform.Rotation()), size_ * 0.5f * scale);
}

}  // namespace Engine
