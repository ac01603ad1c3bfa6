#pragma once
// One transform as a transform job sees it. An empty or destroyed entry is not valid: it reads
// as zero position and identity rotation and matrix, and ignores writes. In a read-only job
// every write is a clear error.
//
//     void Execute(int index, Engine::TransformAccess transform) {
//         if (!transform.IsValid()) return;
//         transform.SetPosition(targets[index] + offset);
//     }
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {

class Transform;

class TransformAccess {
public:
    TransformAccess() = default;
    TransformAccess(Transform* transform, bool writable) : transform_(transform), writable_(writable) {}

    bool IsValid() const { return transform_ != nullptr; }

    glm::vec3 Position() const;
    glm::quat Rotation() const;
    glm::vec3 LocalPosition() const;
    /// The parent's world-to-local matrix (identity without a parent).
    glm::mat4 ParentWorldToLocalMatrix() const;

    void SetPosition(const glm::vec3& position) const;
    void SetRotation(const glm::quat& rotation) const;
    void SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) const;
    void SetLocalPosition(const glm::vec3& position) const;

private:
    /// The transform to write, or null for an invalid entry; throws in a read-only job.
    Transform* Writable() const;

    Transform* transform_ = nullptr;
    bool writable_ = false;
};

}  // namespace Engine
