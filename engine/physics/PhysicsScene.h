#pragma once
// Internal: the enabled colliders, the snapshot that queries read, and trigger tracking.
// The snapshot is synced on the main thread only: at each fixed step, at the first main-thread
// query (or batch schedule) of a frame, after colliders were added, removed or reshaped, and on
// Physics::SyncTransforms. A sync rebuilds only when a collider came, went, was reshaped, or its
// pose, layer or trigger flag changed since the last rebuild. Jobs keep the snapshot they were
// scheduled with.
//
//     std::shared_ptr<const ColliderSnapshot> s = PhysicsScene::Get().ForQuery();
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/FrameLoop.h"
#include "engine/physics/ColliderSnapshot.h"

namespace Engine {

class Collider;
class Transform;

class PhysicsScene {
public:
    static PhysicsScene& Get();

    void Add(Collider& collider);
    void Remove(Collider& collider);
    void MarkChanged() { changed_ = true; }

    /// Main thread: brings the snapshot up to date with the transforms now (rebuilding it only
    /// when something changed). Throws InvalidOperation elsewhere.
    void Sync();
    /// On the main thread, syncs first when the frame or the collider set changed since the
    /// last sync; on other threads, the snapshot last published.
    std::shared_ptr<const ColliderSnapshot> ForQuery();

    /// Reports trigger contacts that began since the previous fixed step.
    void StepTriggers();

private:
    PhysicsScene();
    std::shared_ptr<const ColliderSnapshot> Published() const;
    /// Whether a collider's pose, layer or trigger flag differs from what the last rebuild saw.
    bool AnyColliderChanged() const;
    void Rebuild();
    void Deliver(const Ref<Collider>& trigger, const Ref<Collider>& other) const;

    std::vector<Collider*> colliders_;  // by instance id
    /// What the last rebuild saw of each collider, in colliders_'s order as it was then.
    struct Seen {
        const Transform* transform;
        std::uint32_t poseVersion;
        int layer;
        bool isTrigger;
    };
    std::vector<Seen> seen_;
    /// Takes back a snapshot nobody holds any more, on whichever thread dropped it last.
    void Recycle(const ColliderSnapshot* snapshot);

    /// Hands the published snapshot's control block out of blockCache_, so that a steady
    /// rebuild allocates nothing; defined with PhysicsScene.cpp.
    template <typename T>
    struct BlockAllocator;
    void* TakeBlock(std::size_t bytes);
    void GiveBlock(void* block, std::size_t bytes);

    std::shared_ptr<const ColliderSnapshot> published_;
    mutable std::mutex publishLock_;
    // A released snapshot, rebuilt in place by the next sync so steady syncing allocates
    // nothing; its own lock orders the last reader's reads before the rebuild's writes.
    std::unique_ptr<ColliderSnapshot> spare_;
    std::mutex spareLock_;
    std::vector<void*> blockCache_;  // guarded by spareLock_
    std::size_t blockBytes_ = 0;
    std::int64_t syncedFrame_ = -1;
    bool changed_ = true;
    std::set<std::pair<std::int32_t, std::int32_t>> touching_;  // (trigger, other) instance ids
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairScratch_;
    bool hooked_ = false;
    Subscription resetSubscription_;
};

}  // namespace Engine
