#pragma once
// Position, rotation and scale of a scene object, and its place in the hierarchy. A write marks
// the transform and its subtree stale; world poses and the world-to-local matrix are computed on
// first read and kept until the next change. Concurrent reads (read-only jobs) are safe: whoever
// finds a cache stale claims it, the others wait for it. A subtree is written by one thread at a
// time. Matrices are glm, column-major; forward is +Z, up is +Y, right is +X.
//
//     Engine::Transform& t = object.GetTransform();
//     t.SetParent(&other.GetTransform());            // keeps the world pose
//     t.SetLocalPosition({0, 1, 0});
//     glm::vec3 p = t.Position();
#include <atomic>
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
    /// The root that the transform changed by the change numbered version had just before it
    /// (only that hierarchy lost or moved transforms); false when the change is too far back to
    /// be remembered. Main thread, or while the hierarchy holds still.
    static bool RootBeforeChange(std::uint64_t version, const Transform*& oldRoot);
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

    const glm::vec3& Position() const {
        EnsureWorld();
        return worldPosition_;
    }
    const glm::quat& Rotation() const {
        EnsureWorld();
        return worldRotation_;
    }
    glm::vec3 LossyScale() const;
    void SetPosition(const glm::vec3& position);
    void SetRotation(const glm::quat& rotation);
    void SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation);

    const glm::mat4& LocalToWorldMatrix() const {
        EnsureWorld();
        return localToWorld_;
    }
    const glm::mat4& WorldToLocalMatrix() const;

    glm::vec3 Forward() const { return Rotation() * glm::vec3(0, 0, 1); }
    glm::vec3 Up() const { return Rotation() * glm::vec3(0, 1, 0); }
    glm::vec3 Right() const { return Rotation() * glm::vec3(1, 0, 0); }
    glm::vec3 TransformPoint(const glm::vec3& local) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 TransformDirection(const glm::vec3& local) const { return Rotation() * local; }
    glm::vec3 InverseTransformDirection(const glm::vec3& world) const;

    /// Changes whenever this transform's world pose may have changed (a write to it or to an
    /// ancestor, a re-parenting); equal values mean an unchanged pose.
    std::uint32_t PoseVersion() const { return poseVersion_; }

    /// Components in this subtree (this transform included) that take parent-change callbacks.
    std::uint32_t ListenersInSubtree() const { return subtreeListeners_; }

private:
    friend class SceneObject;
    friend class SceneManager;
    friend class World;
    Transform() = default;

    enum CacheState : std::uint8_t { kClean = 0, kStale = 1, kComputing = 2, kAwaited = 3 };

    // The fill is out of line and marked rare, so that readers' loops stay compact.
    void EnsureWorld() const {
        if (worldState_.load(std::memory_order_acquire) != kClean) [[unlikely]] ComputeWorld();
    }
    [[gnu::cold]] void ComputeWorld() const;
    /// Claims a stale cache for the caller (true), or waits while another thread fills it (false).
    static bool ClaimOrAwait(std::atomic<std::uint8_t>& state);
    /// Marks a filled cache clean and wakes whoever sleeps on it.
    static void Publish(std::atomic<std::uint8_t>& state);
    void RecomputeWorld() const;
    /// After a write to this transform: it and every descendant read stale.
    void Invalidate();
    void InvalidateSubtree();
    void DetachFromParent();
    void BumpHierarchyVersion();
    struct WorldPose {
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 scale{1.0f};
    };
    WorldPose CurrentWorldPose() const;
    /// True when the world pose is exactly the identity (null: the scene root), so that a local
    /// pose under it equals its world pose bit for bit.
    static bool IsIdentitySpace(const Transform* parent);
    /// The local pose that gives this world pose under the current parent.
    void SetLocalPoseFromWorld(const WorldPose& pose);
    /// A world pose expressed relative to the current parent.
    glm::vec3 ToParentSpace(const glm::vec3& worldPosition) const;
    glm::quat ToParentSpace(const glm::quat& worldRotation) const;
    void SetSceneOfSubtree(Scene& scene);
    /// Adds delta to the listener count of this transform and of every ancestor.
    void AddListeners(std::int64_t delta);

    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    std::uint32_t poseVersion_ = 0;
    std::uint32_t subtreeListeners_ = 0;  // kept by attach, destroy and re-parenting
    // A stale transform has only stale descendants, so invalidation stops at the first stale one.
    mutable std::atomic<std::uint8_t> worldState_{kClean};
    mutable std::atomic<std::uint8_t> inverseState_{kClean};
    mutable bool worldIsIdentity_ = true;  // filled with the world cache
    mutable glm::vec3 worldPosition_{0.0f};
    mutable glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    mutable glm::mat4 localToWorld_{1.0f};
    mutable glm::mat4 worldToLocal_{1.0f};
    mutable glm::quat inverseWorldRotation_{1.0f, 0.0f, 0.0f, 0.0f};  // filled with worldToLocal_
};

}  // namespace Engine

#include "engine/core/SceneObject.h"
