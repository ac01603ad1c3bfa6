/*
 * Keeps the enabled colliders sorted by instance id, publishes immutable snapshots of them for
 * queries, and reports new trigger contacts at each fixed step. Sync compares the colliders with
 * what the last rebuild recorded and, on a difference, builds a snapshot and swaps it in under
 * publishLock_. When the last holder lets go of an old snapshot, it comes back as the spare for a
 * later rebuild. The collider list, change flag and contact set have no lock and belong to the
 * main thread; the two mutexes cover only what other threads touch.
 */
#include "engine/physics/PhysicsScene.h"

#include <algorithm>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"

namespace Engine {
namespace {

// The binary searches in Add and Remove rely on this order, and snapshot positions inherit it.
bool ByInstanceId(const Collider* a, const Collider* b) { return a->InstanceId() < b->InstanceId(); }

constexpr std::size_t kCachedBlocks = 4;  // snapshots alive at once, beyond which blocks are freed

}  // namespace

template <typename T>
struct PhysicsScene::BlockAllocator {
    using value_type = T;
    // Allocators rebound to other types share this pointer, so a block goes back to the scene it
    // came from.
    PhysicsScene* scene;
    explicit BlockAllocator(PhysicsScene* owner) : scene(owner) {}
    template <typename U>
    BlockAllocator(const BlockAllocator<U>& other) : scene(other.scene) {}  // NOLINT: rebinding
    T* allocate(std::size_t n) { return static_cast<T*>(scene->TakeBlock(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) { scene->GiveBlock(block, n * sizeof(T)); }
    template <typename U>
    bool operator==(const BlockAllocator<U>& other) const {
        return scene == other.scene;
    }
};

void* PhysicsScene::TakeBlock(std::size_t bytes) {
    {
        std::lock_guard lock(spareLock_);
        // Until a first block has been returned, blockBytes_ is 0 and requests fall through to
        // operator new.
        if (bytes == blockBytes_ && !blockCache_.empty()) {
            void* block = blockCache_.back();
            blockCache_.pop_back();
            return block;
        }
    }
    return ::operator new(bytes);
}

void PhysicsScene::GiveBlock(void* block, std::size_t bytes) {
    {
        std::lock_guard lock(spareLock_);
        if (blockBytes_ == 0) blockBytes_ = bytes;  // one control-block type only
        // Blocks of another size, or beyond the cache limit, are freed after the lock is released.
        // The constructor reserved room for the full cache, so this push never allocates.
        if (bytes == blockBytes_ && blockCache_.size() < kCachedBlocks) {
            blockCache_.push_back(block);
            return;
        }
    }
    ::operator delete(block);
}

PhysicsScene& PhysicsScene::Get() {
    static auto* scene = new PhysicsScene();
    return *scene;
}

// Starts with an empty snapshot, so a worker thread querying before the first sync finds no
// colliders rather than a null pointer.
PhysicsScene::PhysicsScene() : published_(std::make_shared<const ColliderSnapshot>()) {
    blockCache_.reserve(kCachedBlocks);
    resetSubscription_ = FrameLoop::WorldReset().Subscribe([this] {
        // With the contacts forgotten, a pair that touches after the reset counts as newly
        // entered.
        touching_.clear();
        changed_ = true;
    });
}

void PhysicsScene::Add(Collider& collider) {
    if (!hooked_) {
        // Kept for the process: the scene itself is never destroyed.
        FrameLoop::AddHook(FramePhase::FixedStep, [this] { StepTriggers(); }).Release();
        hooked_ = true;
    }
    const auto at = std::lower_bound(colliders_.begin(), colliders_.end(), &collider, ByInstanceId);
    // Adding a collider that is already listed inserts nothing, which keeps one entry per
    // collider.
    if (at == colliders_.end() || *at != &collider) colliders_.insert(at, &collider);
    changed_ = true;
}

void PhysicsScene::Remove(Collider& collider) {
    const auto at = std::lower_bound(colliders_.begin(), colliders_.end(), &collider, ByInstanceId);
    if (at != colliders_.end() && *at == &collider) colliders_.erase(at);
    changed_ = true;
}

void PhysicsScene::Sync() {
    if (!FrameLoop::IsMainThread()) throw InvalidOperation("colliders are synced on the main thread only");
    if (changed_ || AnyColliderChanged()) Rebuild();
    syncedFrame_ = Time::FrameCount();
    // Cleared last, so if the rebuild throws, the flag stays set and the next sync tries again.
    changed_ = false;
}

bool PhysicsScene::AnyColliderChanged() const {
    // seen_ also covers colliders that the snapshot left out for a non-finite shape, so its size
    // is compared with colliders_ and not with the snapshot. Equal sizes also make the shared
    // index below valid.
    if (seen_.size() != colliders_.size()) return true;
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        const Collider& collider = *colliders_[i];
        const Seen& seen = seen_[i];
        const Transform& transform = collider.GetTransform();
        if (&transform != seen.transform || transform.PoseVersion() != seen.poseVersion ||
            collider.Layer() != seen.layer || collider.isTrigger != seen.isTrigger) {
            return true;
        }
    }
    return false;
}

void PhysicsScene::Rebuild() {
    std::unique_ptr<ColliderSnapshot> next;
    {
        std::lock_guard lock(spareLock_);
        // Taking the spare out under the lock makes this rebuild its sole owner; the slow work
        // then runs unlocked.
        next = std::move(spare_);
    }
    if (next == nullptr) next = std::make_unique<ColliderSnapshot>();
    next->Rebuild(colliders_);
    // The scene lives for the process, so the deleter may always call back into it.
    std::shared_ptr<const ColliderSnapshot> published(
        next.release(), [this](const ColliderSnapshot* s) { Recycle(s); }, BlockAllocator<ColliderSnapshot>(this));
    std::shared_ptr<const ColliderSnapshot> previous;
    {
        std::lock_guard lock(publishLock_);
        previous = std::exchange(published_, std::move(published));
    }
    // Dropping the last reference runs Recycle and returns the control block, both of which take
    // spareLock_.
    previous.reset();  // outside the lock: it may be the last reference
    seen_.clear();
    for (const Collider* collider : colliders_) {
        const Transform& transform = collider->GetTransform();
        seen_.push_back({&transform, transform.PoseVersion(), collider->Layer(), collider->isTrigger});
    }
}

void PhysicsScene::Recycle(const ColliderSnapshot* snapshot) {
    // Declared before the lock, so it is destroyed after the unlock: a surplus snapshot is freed
    // without holding up other threads.
    std::unique_ptr<ColliderSnapshot> taken(const_cast<ColliderSnapshot*>(snapshot));
    std::lock_guard lock(spareLock_);
    if (spare_ == nullptr) spare_ = std::move(taken);
}

std::shared_ptr<const ColliderSnapshot> PhysicsScene::ForQuery() {
    // The thread test comes first so that workers never read changed_ or syncedFrame_. A transform
    // moved after this frame's sync stays unseen until the next frame, another change mark or an
    // explicit sync.
    if (FrameLoop::IsMainThread() && (changed_ || syncedFrame_ != Time::FrameCount())) Sync();
    return Published();
}

std::shared_ptr<const ColliderSnapshot> PhysicsScene::Published() const {
    std::lock_guard lock(publishLock_);
    return published_;
}

void PhysicsScene::StepTriggers() {
    const bool anyTrigger =
        std::any_of(colliders_.begin(), colliders_.end(), [](const Collider* c) { return c->isTrigger; });
    // If contacts remain but the last trigger is gone, the step still runs, finds no pairs and
    // empties touching_, so the same pair can be reported again later.
    if (!anyTrigger && touching_.empty()) return;  // nothing to report: no rebuild either
    Sync();
    const std::shared_ptr<const ColliderSnapshot> snapshot = Published();
    snapshot->TriggerPairs(pairScratch_);
    std::set<std::pair<std::int32_t, std::int32_t>> now;
    std::vector<std::pair<Ref<Collider>, Ref<Collider>>> entered;
    for (const auto& [trigger, other] : pairScratch_) {
        const Ref<Collider>& a = snapshot->ColliderAt(trigger);
        const Ref<Collider>& b = snapshot->ColliderAt(other);
        // Instance ids and not positions, since positions shift between snapshots when colliders
        // come and go.
        const std::pair<std::int32_t, std::int32_t> ids{a.InstanceId(), b.InstanceId()};
        now.insert(ids);
        if (!touching_.contains(ids)) entered.emplace_back(a, b);
    }
    // Stored before any callback runs, so a world reset triggered by one isn't overwritten with
    // old contacts.
    touching_ = std::move(now);
    for (const auto& [trigger, other] : entered) {
        Deliver(trigger, other);
        Deliver(other, trigger);
    }
}

// Every component on the receiver's object hears of the other collider, while both colliders
// stay active (an earlier callback may have disabled or destroyed either).
void PhysicsScene::Deliver(const Ref<Collider>& receiver, const Ref<Collider>& other) const {
    if (!receiver || !other) return;
    std::vector<Ref<Component>> listeners;
    // The component list is copied into refs first, because a callback may add or destroy
    // components on this object.
    for (Component* component : receiver->Owner().GetComponents<Component>()) listeners.emplace_back(component);
    for (const Ref<Component>& listener : listeners) {
        if (!receiver || !other || !receiver->IsActiveAndEnabled() || !other->IsActiveAndEnabled()) return;
        if (!listener) continue;
        // A throwing listener is logged and the remaining ones still get their call.
        try {
            listener->OnTriggerEnter(*other);
        } catch (...) {
            Log::CurrentException();
        }
    }
}

}  // namespace Engine
