#pragma once
// Position, rotation and scale of a scene object, and its place in the hierarchy. World poses
// are recomputed eagerly whenever this transform or an ancestor changes, so reading them (also
// from worker threads during a job) changes no shared state. Matrices are glm, column-major;
// forward is +Z, up is +Y, right is +X.
//
//     Engine::Transform& t = object.GetTransform();
//     t.SetParent(&other.GetTransform());            // keeps the world pose
//     t.SetLocalPosition({0, 1, 0});
//     glm::vec3 p = t.Position();
#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Component.h"

namespace Engine {

class Scene;

class Transform final : public Component {
public:
    Transform* Parent() const { return parent_; }
    /// Re-parents (null: to the scene root). With worldPositionStays the world pose is kept and
    /// the local pose recomputed; otherwise the local pose is kept. Parent-change callbacks reach
    /// the whole moved subtree.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform& Root();
    /// Bumped whenever a transform changes parent or is destroyed: while it holds still, every
    /// transform keeps its root. Read by jobs; changed on the main thread only.
    static std::uint64_t HierarchyVersion();
    bool IsChildOf(const Transform& ancestor) const;

    const std::vector<Transform*>& Children() const { return children_; }
    std::size_t ChildCount() const { return children_.size(); }
    Transform& GetChild(std::size_t index) const { return *children_.at(index); }
    /// A descendant by name or by a "a/b/c" path of names, or null.
    Transform* Find(std::string_view path) const;
    std::size_t SiblingIndex() const;
    void SetSiblingIndex(std::size_t index);
    void SetAsLastSibling();

    const glm::vec3& LocalPosition() const { return localPosition_; }
    const glm::quat& LocalRotation() const { return localRotation_; }
    const glm::vec3& LocalScale() const { return localScale_; }
    void SetLocalPosition(const glm::vec3& position);
    void SetLocalRotation(const glm::quat& rotation);
    void SetLocalScale(const glm::vec3& scale);
    void SetLocalPositionAndRotation(const glm::vec3& position, const glm::quat& rotation);

    const glm::vec3& Position() const { return worldPosition_; }
    const glm::quat& Rotation() const { return worldRotation_; }
    glm::vec3 LossyScale() const;
    void SetPosition(const glm::vec3& position);
    void SetRotation(const glm::quat& rotation);
    void SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation);

    const glm::mat4& LocalToWorldMatrix() const { return localToWorld_; }
    glm::mat4 WorldToLocalMatrix() const;

    glm::vec3 Forward() const { return worldRotation_ * glm::vec3(0, 0, 1); }
    glm::vec3 Up() const { return worldRotation_ * glm::vec3(0, 1, 0); }
    glm::vec3 Right() const { return worldRotation_ * glm::vec3(1, 0, 0); }
    glm::vec3 TransformPoint(const glm::vec3& local) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 TransformDirection(const glm::vec3& local) const { return worldRotation_ * local; }
    glm::vec3 InverseTransformDirection(const glm::vec3& world) const;

private:
    friend class SceneObject;
    friend class SceneManager;
    friend class World;
    Transform() = default;

    void RecomputeWorld();
    void DetachFromParent();
    static void BumpHierarchyVersion();
    /// A world pose expressed relative to the current parent.
    glm::vec3 ToParentSpace(const glm::vec3& worldPosition) const;
    glm::quat ToParentSpace(const glm::quat& worldRotation) const;
    void SetSceneOfSubtree(Scene& scene);

    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    glm::vec3 worldPosition_{0.0f};
    glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 localToWorld_{1.0f};
};

}  // namespace Engine

#include "engine/core/SceneObject.h"
