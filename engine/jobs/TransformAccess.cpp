/*
 * Forwards a job's pose reads and writes to the one transform behind the handle: reads substitute
 * neutral values for a null pointer, while the setters go through Writable, which checks
 * permission before it hands the pointer out.
 */
#include "engine/jobs/TransformAccess.h"

#include "engine/core/Errors.h"
#include "engine/core/Transform.h"

namespace Engine {

glm::vec3 TransformAccess::Position() const { return transform_ ? transform_->Position() : glm::vec3(0.0f); }

glm::quat TransformAccess::Rotation() const {
    return transform_ ? transform_->Rotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::vec3 TransformAccess::LocalPosition() const {
    return transform_ ? transform_->LocalPosition() : glm::vec3(0.0f);
}

glm::mat4 TransformAccess::ParentWorldToLocalMatrix() const {
    // Without a parent, local space is world space, so identity is the right answer for a root
    // too.
    if (transform_ == nullptr || transform_->Parent() == nullptr) return glm::mat4(1.0f);
    return transform_->Parent()->WorldToLocalMatrix();
}

Transform* TransformAccess::Writable() const {
    // Checked before the pointer is returned, so a write in a read-only job throws even for an
    // empty entry.
    if (!writable_) throw InvalidOperation("a read-only transform job cannot write transforms");
    return transform_;
}

void TransformAccess::SetPosition(const glm::vec3& position) const {
    if (Transform* t = Writable()) t->SetPosition(position);
}

void TransformAccess::SetRotation(const glm::quat& rotation) const {
    if (Transform* t = Writable()) t->SetRotation(rotation);
}

void TransformAccess::SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) const {
    if (Transform* t = Writable()) t->SetPositionAndRotation(position, rotation);
}

void TransformAccess::SetLocalPosition(const glm::vec3& position) const {
    if (Transform* t = Writable()) t->SetLocalPosition(position);
}

}  // namespace Engine
