#include "engine/core/Transform.h"

#include <algorithm>
#include <atomic>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/CpuRelax.h"
#include "engine/core/Errors.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"
#include "engine/core/ScratchVector.h"
#include "engine/core/World.h"

namespace Engine {
namespace {

void ForSubtree(Transform& root, void (Component::*callback)()) {
    ScratchVector<Ref<Component>> targets;
    ScratchVector<Transform*> stack;
    stack->push_back(&root);
    while (!stack->empty()) {
        Transform* at = stack->back();
        stack->pop_back();
        SceneObject& object = at->Owner();
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component& component = object.ComponentAt(i);
            if (component.CallbackMaskBits() & kCallsParentChange) targets->emplace_back(&component);
        }
        for (Transform* child : at->Children()) {
            if (child->ListenersInSubtree() != 0) stack->push_back(child);
        }
    }
    for (const Ref<Component>& target : *targets) {
        if (Component* component = target.Get()) Guarded([&] { (component->*callback)(); });
    }
}

}  // namespace

namespace {

std::atomic<std::uint64_t> hierarchyVersion{0};

// The old root of each of the latest hierarchy changes, by version, so that a listing of
// transforms can tell whether a change touched any of its hierarchies.
constexpr std::size_t kRememberedChanges = 4096;
struct HierarchyChange {
    std::uint64_t version = 0;
    const Transform* oldRoot = nullptr;
};
HierarchyChange changes[kRememberedChanges];

// A child is listed once; searched from the back, because the child moved most often is the one
// added last (pools take and give back their last child).
void EraseListed(std::vector<Transform*>& list, Transform* element) {
    auto it = std::find(list.rbegin(), list.rend(), element);
    // A reverse iterator's base lies one past its element, hence the step before base(). In [a, b,
    // c] a match on b steps to a, whose base is b, the one to erase.
    if (it != list.rend()) list.erase(std::next(it).base());
}

}  // namespace

std::uint64_t Transform::HierarchyVersion() { return hierarchyVersion.load(std::memory_order_acquire); }

bool Transform::RootBeforeChange(std::uint64_t version, const Transform*& oldRoot) {
    const HierarchyChange& change = changes[version % kRememberedChanges];
    if (change.version != version || version == 0) return false;
    oldRoot = change.oldRoot;
    return true;
}

void Transform::BumpHierarchyVersion() {
    // Only the main thread writes it, so no read-modify-write is needed.
    const std::uint64_t next = hierarchyVersion.load(std::memory_order_relaxed) + 1;
    changes[next % kRememberedChanges] = {next, &Root()};
    hierarchyVersion.store(next, std::memory_order_release);
}

void Transform::DetachFromParent() {
    BumpHierarchyVersion();  // both re-parenting and destruction come through here
    if (parent_ != nullptr) {
        EraseListed(parent_->children_, this);
        if (subtreeListeners_ != 0) parent_->AddListeners(-static_cast<std::int64_t>(subtreeListeners_));
        parent_ = nullptr;
    } else {
        Owner().scene_->RemoveRoot(Owner());
    }
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_) return;
    if (parent != nullptr && (parent == this || parent->IsChildOf(*this))) {
        throw InvalidOperation("a transform cannot become a child of itself or of its descendants");
    }
    if (parent != nullptr && parent->Owner().destroyed_) throw InvalidOperation("the new parent is destroyed");
    if (subtreeListeners_ != 0) ForSubtree(*this, &Component::OnBeforeTransformParentChanged);
    // Between two parents at the world's origin (pool roots, holders) the world pose is the
    // local pose on both sides: nothing to recompute, and every cached pose below stays right.
    const bool poseUnchanged = IsIdentitySpace(parent_) && IsIdentitySpace(parent);
    if (poseUnchanged) worldPositionStays = false;
    // A kept local pose needs no world pose at all.
    const WorldPose kept = worldPositionStays ? CurrentWorldPose() : WorldPose{};
    Scene* scene = Owner().scene_;
    DetachFromParent();
    parent_ = parent;
    if (parent != nullptr) {
        parent->children_.push_back(this);
        if (subtreeListeners_ != 0) parent->AddListeners(subtreeListeners_);
        scene = parent->Owner().scene_;
    } else {
        scene->AddRoot(Owner());
    }
    SetSceneOfSubtree(*scene);
    if (worldPositionStays) SetLocalPoseFromWorld(kept);
    if (poseUnchanged) {
        ++poseVersion_;
    } else {
        Invalidate();
    }
    // Usually the activity stays: then nothing under this object changes either.
    const bool parentActive = parent == nullptr || parent->Owner().ActiveInHierarchy();
    if (Owner().ActiveUnder(parentActive) != Owner().ActiveInHierarchy()) World::Get().OnHierarchyActivityChanged(Owner());
    if (subtreeListeners_ != 0) ForSubtree(*this, &Component::OnTransformParentChanged);
}

Transform::WorldPose Transform::CurrentWorldPose() const {
    WorldPose pose;
    // Only the world position and rotation are needed: when stale, they come from the terms of
    // RecomputeWorld that give them (the same values), without building the whole matrix.
    if (parent_ != nullptr && worldState_.load(std::memory_order_acquire) != kClean) {
        const glm::mat4& p = parent_->LocalToWorldMatrix();
        pose.position = glm::vec3(p[0] * localPosition_.x + p[1] * localPosition_.y + p[2] * localPosition_.z + p[3]);
        pose.rotation = parent_->worldRotation_ * localRotation_;
    } else {
        pose.position = Position();
        pose.rotation = worldRotation_;
    }
    pose.scale = LossyScale();
    return pose;
}

bool Transform::IsIdentitySpace(const Transform* parent) {
    if (parent == nullptr) return true;
    parent->EnsureWorld();
    return parent->worldIsIdentity_;
}

void Transform::SetLocalPoseFromWorld(const WorldPose& pose) {
    if (parent_ == nullptr) {
        localPosition_ = pose.position;
        localRotation_ = pose.rotation;
        localScale_ = pose.scale;
        return;
    }
    // The parent's inverse rotation is kept with its inverse matrix, which the position needs
    // anyway: the same values as inverting the rotation here, without the divisions.
    const glm::mat4& toParent = parent_->WorldToLocalMatrix();
    localPosition_ = glm::vec3(toParent * glm::vec4(pose.position, 1.0f));
    localRotation_ = parent_->inverseWorldRotation_ * pose.rotation;
    localScale_ = pose.scale / parent_->LossyScale();
}

void Transform::SetSceneOfSubtree(Scene& scene) {
    // Only roots are listed in their scene; the scene pointer follows the whole subtree, so a
    // subtree whose root is in the scene already is in it throughout.
    if (Owner().scene_ == &scene) return;
    Owner().scene_ = &scene;
    for (Transform* child : children_) child->SetSceneOfSubtree(scene);
}

void Transform::AddListeners(std::int64_t delta) {
    for (Transform* at = this; at != nullptr; at = at->parent_) {
        at->subtreeListeners_ = static_cast<std::uint32_t>(at->subtreeListeners_ + delta);
    }
}

Transform& Transform::Root() {
    Transform* at = this;
    while (at->parent_ != nullptr) at = at->parent_;
    return *at;
}

bool Transform::IsChildOf(const Transform& ancestor) const {
    // The walk starts at this transform, so it counts as a child of itself.
    for (const Transform* at = this; at != nullptr; at = at->parent_) {
        if (at == &ancestor) return true;
    }
    return false;
}

// Follows the path one name at a time among direct children. For "a/b" the first pass takes "a"
// and leaves "b", and the second finds no slash and ends the path. The first child with a matching
// name wins, with no return to a later namesake if the rest of the path fails. An empty path gives
// null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const Transform* next = nullptr;
        for (const Transform* child : at->children_) {
            if (child->Owner().Name() == name) {
                next = child;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return at == this ? nullptr : const_cast<Transform*>(at);
}

// Gives 0 for a root, which has no sibling list here.
std::size_t Transform::SiblingIndex() const {
    const auto& siblings = parent_ ? parent_->children_ : std::vector<Transform*>{};
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it == siblings.end() ? 0 : static_cast<std::size_t>(it - siblings.begin());
}

void Transform::SetSiblingIndex(std::size_t index) {
    if (parent_ == nullptr) return;
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // Clamped after the removal, when the list is one shorter: with three children, index 3
    // becomes 2, the last place. SetAsLastSibling relies on this by passing the full count.
    index = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), this);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(parent_ ? parent_->children_.size() : 0); }

void Transform::SetLocalPosition(const glm::vec3& position) {
    localPosition_ = position;
    Invalidate();
}

void Transform::SetLocalRotation(const glm::quat& rotation) {
    localRotation_ = rotation;
    Invalidate();
}

void Transform::SetLocalScale(const glm::vec3& scale) {
    localScale_ = scale;
    Invalidate();
}

void Transform::SetLocalPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) {
    localPosition_ = position;
    localRotation_ = rotation;
    Invalidate();
}

// Multiplies the local scales component by component up the chain: 2 under 3 under 0.5 gives 3.
// Rotations between the levels are ignored, so under a rotated, unevenly scaled parent this is not
// the exact scale in the world matrix.
glm::vec3 Transform::LossyScale() const {
    glm::vec3 scale = localScale_;
    for (const Transform* at = parent_; at != nullptr; at = at->parent_) scale *= at->localScale_;
    return scale;
}

glm::vec3 Transform::ToParentSpace(const glm::vec3& worldPosition) const {
    return parent_ ? glm::vec3(parent_->WorldToLocalMatrix() * glm::vec4(worldPosition, 1.0f)) : worldPosition;
}

glm::quat Transform::ToParentSpace(const glm::quat& worldRotation) const {
    return parent_ ? glm::inverse(parent_->Rotation()) * worldRotation : worldRotation;
}

void Transform::SetPosition(const glm::vec3& position) {
    localPosition_ = ToParentSpace(position);
    Invalidate();
}

void Transform::SetRotation(const glm::quat& rotation) {
    localRotation_ = ToParentSpace(rotation);
    Invalidate();
}

void Transform::SetPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) {
    localPosition_ = ToParentSpace(position);
    localRotation_ = ToParentSpace(rotation);
    Invalidate();
}

// A waiter marks the cache before it sleeps, so that only a contended fill pays for a wake-up.
bool Transform::ClaimOrAwait(std::atomic<std::uint8_t>& state) {
    constexpr int kSpinsBeforeSleep = 200;  // a fill takes tens of nanoseconds
    int spins = 0;
    for (;;) {
        std::uint8_t seen = state.load(std::memory_order_acquire);
        if (seen == kClean) return false;
        if (seen == kStale && state.compare_exchange_weak(seen, kComputing, std::memory_order_acquire)) {
            return true;
        }
        if (seen == kStale) continue;
        if (++spins < kSpinsBeforeSleep) {
            CpuRelax();
            continue;
        }
        if (seen == kComputing && !state.compare_exchange_weak(seen, kAwaited, std::memory_order_acquire)) continue;
        state.wait(kAwaited, std::memory_order_acquire);
    }
}

void Transform::Publish(std::atomic<std::uint8_t>& state) {
    if (state.exchange(kClean, std::memory_order_release) == kAwaited) state.notify_all();
}

const glm::mat4& Transform::WorldToLocalMatrix() const {
    if (inverseState_.load(std::memory_order_acquire) != kClean) {
        EnsureWorld();
        if (ClaimOrAwait(inverseState_)) {
            worldToLocal_ = glm::inverse(localToWorld_);
            inverseWorldRotation_ = glm::inverse(worldRotation_);
            Publish(inverseState_);
        }
    }
    return worldToLocal_;
}

glm::vec3 Transform::TransformPoint(const glm::vec3& local) const {
    return glm::vec3(LocalToWorldMatrix() * glm::vec4(local, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& world) const {
    return glm::vec3(WorldToLocalMatrix() * glm::vec4(world, 1.0f));
}

// Undoes the rotation alone; position and scale do not affect a direction.
glm::vec3 Transform::InverseTransformDirection(const glm::vec3& world) const {
    return glm::inverse(Rotation()) * world;
}

void Transform::Invalidate() {
    ++poseVersion_;
    inverseState_.store(kStale, std::memory_order_relaxed);
    if (worldState_.load(std::memory_order_relaxed) == kStale) return;  // and so is the subtree
    worldState_.store(kStale, std::memory_order_relaxed);
    for (Transform* child : children_) child->InvalidateSubtree();
}

// Stops at a stale transform, whose version was already raised when it went stale and whose
// descendants are stale too.
void Transform::InvalidateSubtree() {
    if (worldState_.load(std::memory_order_relaxed) == kStale) return;
    ++poseVersion_;
    inverseState_.store(kStale, std::memory_order_relaxed);
    worldState_.store(kStale, std::memory_order_relaxed);
    for (Transform* child : children_) child->InvalidateSubtree();
}

void Transform::ComputeWorld() const {
    if (parent_ != nullptr) parent_->EnsureWorld();
    if (!ClaimOrAwait(worldState_)) return;
    RecomputeWorld();
    Publish(worldState_);
}

void Transform::RecomputeWorld() const {
    // Translation * rotation * scale, built directly, and the parent's matrix applied without
    // the terms that the local matrix's last row (0, 0, 0, 1) makes zero: the values of the
    // full products (up to the sign of a zero) for less of the work.
    glm::mat4 local = glm::mat4_cast(localRotation_);
    local[0] *= localScale_.x;
    local[1] *= localScale_.y;
    local[2] *= localScale_.z;
    local[3] = glm::vec4(localPosition_, 1.0f);
    if (parent_ != nullptr) {
        const glm::mat4& p = parent_->localToWorld_;
        for (int column = 0; column < 3; ++column) {
            localToWorld_[column] = p[0] * local[column][0] + p[1] * local[column][1] + p[2] * local[column][2];
        }
        localToWorld_[3] = p[0] * local[3][0] + p[1] * local[3][1] + p[2] * local[3][2] + p[3];
        worldRotation_ = parent_->worldRotation_ * localRotation_;
    } else {
        localToWorld_ = local;
        worldRotation_ = localRotation_;
    }
    worldPosition_ = glm::vec3(localToWorld_[3]);
    // Exact comparisons: only a pose that multiplies as the identity counts.
    worldIsIdentity_ = (parent_ == nullptr || parent_->worldIsIdentity_) && localPosition_ == glm::vec3(0.0f) &&
                       localRotation_ == glm::quat(1.0f, 0.0f, 0.0f, 0.0f) && localScale_ == glm::vec3(1.0f);
}

}  // namespace Engine
