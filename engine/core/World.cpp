/*
 * Owns the scene objects by id and drives their components from awake to destruction. A component
 * is awoken and enabled once its object is active, waits in a queue for RunStarts, and from there
 * passes through the staged lists into the ordered lists that Dispatch walks. Callbacks may add,
 * disable or destroy almost anything mid-walk, so additions are staged, removals leave null holes,
 * and destroyed objects keep their memory in the graveyard until ReclaimGraveyard. Flags on each
 * component (awoken, enabled, queued, started, destroyed) keep a repeated or nested call from
 * running a step twice.
 */
#include "engine/core/World.h"

#include <algorithm>

#include "engine/core/SceneObject.h"
#include "engine/core/ScratchVector.h"
#include "engine/core/Transform.h"

namespace Engine {

World& World::Get() {
    static World* world = new World();  // outlives static destructors of other libraries
    return *world;
}

SceneObject& World::NewObject(std::string name) {
    std::unique_ptr<SceneObject> object(new SceneObject(std::move(name)));
    // Taken before the pointer is moved into the map. It stays valid as the map changes, because
    // the object itself remains where it is on the heap.
    SceneObject& created = *object;
    objects_.emplace(created.InstanceId(), std::move(object));
    return created;
}

// Objects being destroyed are still found while their OnDisable and OnDestroy run; DestroyNow
// erases them from the map only after the last callback.
SceneObject* World::FindById(std::int32_t id) const {
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second.get();
}

// --- lifecycle -------------------------------------------------------------------------------

void World::Awaken(Component& component) {
    if (component.awoken_ || component.destroyed_) return;
    // Set before the callback, so that an Awake which leads back here does not run a second time.
    component.awoken_ = true;
    Guarded([&] { component.Awake(); });
}

void World::Enable(Component& component) {
    if (component.activeAndEnabled_ || component.destroyed_) return;
    component.activeAndEnabled_ = true;
    Guarded([&] { component.OnEnable(); });
    // A component that has started is not queued again when it is re-enabled. The slot remembers
    // its place in the queue, so Unqueue can clear the entry without a search.
    if (!component.started_ && !component.startQueued_) {
        component.startQueued_ = true;
        component.startSlot_ = static_cast<std::int32_t>(pendingStart_.size());
        pendingStart_.push_back(&component);
    }
}

// The component keeps its places in the dispatch lists and in the start queue; Dispatch and
// RunStarts skip it by its flag. Switching it off and on therefore costs no list work and keeps
// its order.
void World::Disable(Component& component) {
    if (!component.activeAndEnabled_) return;
    component.activeAndEnabled_ = false;
    Guarded([&] { component.OnDisable(); });
}

void World::OnAttached(Component& component) {
    SceneObject& owner = component.Owner();
    if (!owner.ActiveInHierarchy()) return;
    Awaken(component);
    // Everything is checked again because Awake may have disabled the component, deactivated its
    // object or destroyed it.
    if (component.enabled_ && owner.ActiveInHierarchy() && !component.destroyed_) Enable(component);
}

void World::OnEnabledChanged(Component& component) {
    // Under an inactive object nothing runs now; RefreshActivity reads enabled_ when the object
    // becomes active.
    if (!component.Owner().ActiveInHierarchy() || component.destroyed_) return;
    if (component.enabled_) {
        Awaken(component);
        Enable(component);
    } else {
        Disable(component);
    }
}

void World::RefreshActivity(SceneObject& object, bool parentActive) {
    const bool active = object.ActiveUnder(parentActive);
    const bool changed = active != object.activeInHierarchy_;
    if (changed) {
        object.activeInHierarchy_ = active;
        // Index loop: callbacks may add components to this object.
        for (std::size_t i = 0; i < object.components_.size(); ++i) {
            Component& component = *object.components_[i];
            if (active) {
                // Awake runs for disabled components too, as soon as their object is active; only
                // OnEnable depends on enabled_. The object's flag is read again because a callback
                // may have deactivated it meanwhile.
                if (!component.awoken_) Awaken(component);
                if (component.enabled_ && object.activeInHierarchy_) Enable(component);
            } else if (component.activeAndEnabled_) {
                Disable(component);
            }
        }
    }
    // Every object's activity follows from its parent's, so a subtree under an unchanged object
    // is unchanged throughout: a re-parenting that keeps the activity walks nothing.
    if (!changed) return;
    const Transform& self = object.GetTransform();
    const std::vector<Transform*>& live = self.Children();
    if (live.empty()) return;
    // A copy, as callbacks may re-parent children; one moved away meanwhile took its new parent's
    // activity then. A few fit on the stack; more are borrowed, so that the walk does not allocate.
    auto refresh = [&](Transform* child) {
        if (child->Parent() == &self) RefreshActivity(child->Owner(), active);
    };
    constexpr std::size_t kChildrenOnStack = 8;
    if (live.size() <= kChildrenOnStack) {
        Transform* children[kChildrenOnStack];
        const std::size_t count = live.size();
        std::copy(live.begin(), live.end(), children);
        for (std::size_t i = 0; i < count; ++i) refresh(children[i]);
        return;
    }
    ScratchVector<Transform*> children;
    children->assign(live.begin(), live.end());
    for (Transform* child : *children) refresh(child);
}

void World::OnHierarchyActivityChanged(SceneObject& root) {
    Transform* parent = root.GetTransform().Parent();
    // A root has no parent to hold it back, so it counts as standing under an active one.
    RefreshActivity(root, parent == nullptr || parent->Owner().ActiveInHierarchy());
}

// --- dispatch lists --------------------------------------------------------------------------

void World::AddToLists(Component& component) {
    // The order is read once, here, and the sorting in MergeStaged uses this stored value; a later
    // change of ExecutionOrder() does not move a listed component.
    component.executionOrder_ = component.ExecutionOrder();
    static constexpr std::uint8_t kMasks[3] = {kCallsUpdate, kCallsLateUpdate, kCallsFixedUpdate};
    for (int list = 0; list < 3; ++list) {
        if (component.callbackMask_ & kMasks[list]) staged_[list].push_back(&component);
    }
}

void World::RemoveFromLists(Component& component) {
    for (int list = 0; list < 3; ++list) {
        std::int32_t& slot = component.slots_[list];
        if (slot >= 0) {
            // A hole instead of an erase: Dispatch may be walking this list by index, and the
            // slots stored in the other components stay right. A slot of -1 means the component is
            // not in that list.
            lists_[list][static_cast<std::size_t>(slot)] = nullptr;
            listHasHoles_[list] = true;
            slot = -1;
        }
        // A staged entry is dropped by MergeStaged, which runs before the graveyard is reclaimed.
    }
}

void World::Unqueue(Component& component) {
    if (!component.startQueued_) return;
    // While RunStarts walks its own copy of the queue the slot may name the next frame's queue.
    const auto slot = static_cast<std::size_t>(component.startSlot_);
    if (slot < pendingStart_.size() && pendingStart_[slot] == &component) pendingStart_[slot] = nullptr;
}

// Merges newly started components into a list sorted by execution order; among equal orders the
// older ones stay first. With orders 0, 0, 5 in the list and 5, 2 staged, the staged part sorts to
// 2, 5; as 2 is below 5 a merge is needed, giving 0, 0, 2, 5, 5 and new slots throughout. With 5,
// 7 staged nothing has to move, so they are appended and only slots 3 and 4 are written.
void World::MergeStaged(List list) {
    auto& staged = staged_[list];
    staged.erase(std::remove_if(staged.begin(), staged.end(), [](const Component* c) { return c->destroyed_; }),
                 staged.end());
    if (staged.empty()) return;
    // Holes must go before the comparisons below, which dereference the entries, the last one
    // included.
    Compact(list);
    auto& target = lists_[list];
    auto byOrder = [](const Component* a, const Component* b) { return a->executionOrder_ < b->executionOrder_; };
    std::stable_sort(staged.begin(), staged.end(), byOrder);
    const std::size_t firstNew = target.size();
    const bool appendOnly = target.empty() || !byOrder(staged.front(), target.back());
    target.insert(target.end(), staged.begin(), staged.end());
    staged.clear();
    if (!appendOnly) {
        std::inplace_merge(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(firstNew), target.end(),
                           byOrder);
    }
    for (std::size_t i = appendOnly ? firstNew : 0; i < target.size(); ++i) {
        target[i]->slots_[list] = static_cast<std::int32_t>(i);
    }
}

void World::Compact(List list) {
    if (!listHasHoles_[list]) return;
    auto& target = lists_[list];
    // std::remove keeps the remaining entries in order, so the list stays sorted and only the
    // slots need renumbering.
    target.erase(std::remove(target.begin(), target.end(), nullptr), target.end());
    for (std::size_t i = 0; i < target.size(); ++i) target[i]->slots_[list] = static_cast<std::int32_t>(i);
    listHasHoles_[list] = false;
}

void World::RunStarts() {
    std::vector<Component*> starting;
    // Components enabled by a Start callback land in the now empty member queue and start on the
    // next call, so this loop is bounded.
    starting.swap(pendingStart_);
    for (Component* component : starting) {
        if (component == nullptr) continue;
        component->startQueued_ = false;
        component->startSlot_ = -1;
        // One that was disabled while waiting leaves the queue unstarted. With startQueued_
        // already cleared, the next Enable queues it again.
        if (component->started_ || component->destroyed_ || !component->activeAndEnabled_) continue;
        component->started_ = true;
        Guarded([&] { component->Start(); });
        if (!component->destroyed_) AddToLists(*component);
    }
    for (int list = 0; list < 3; ++list) MergeStaged(static_cast<List>(list));
}

void World::Dispatch(List list) {
    if (list == kFixed) MergeStaged(kFixed);
    auto& target = lists_[list];
    // Index loop over a size fixed at entry: components started meanwhile join next frame.
    const std::size_t count = target.size();
    constexpr std::size_t kPrefetchDistance = 8;  // components live apart on the heap
    for (std::size_t i = 0; i < count; ++i) {
        // The entry may be a hole; prefetching a null address does not fault.
        if (i + kPrefetchDistance < count) __builtin_prefetch(target[i + kPrefetchDistance]);
        Component* component = target[i];
        if (component == nullptr || !component->activeAndEnabled_) continue;
        // Caught for each component, so that one that throws is logged and the rest still get
        // their call.
        try {
            switch (list) {
                case kUpdate: component->Update(); break;
                case kLate: component->LateUpdate(); break;
                case kFixed: component->FixedUpdate(); break;
            }
        } catch (...) {
            Log::CurrentException();
        }
    }
}

// --- destruction -----------------------------------------------------------------------------

void World::RequestDestroy(SceneObject& object) {
    if (object.destroyRequested_ || object.destroyed_) return;
    object.destroyRequested_ = true;
    pendingDestroy_.push_back(&object);
}

void World::RequestDestroy(Component& component) {
    if (component.destroyRequested_ || component.destroyed_) return;
    if (dynamic_cast<Transform*>(&component) != nullptr) {
        throw InvalidOperation("a transform cannot be destroyed apart from its object");
    }
    component.destroyRequested_ = true;
    pendingDestroy_.push_back(&component);
}

void World::RunDeferredDestroys() {
    // Destroy callbacks may destroy further objects; those go in the same frame.
    for (int round = 0; round < 64 && !pendingDestroy_.empty(); ++round) {
        std::vector<Object*> batch;
        batch.swap(pendingDestroy_);
        for (Object* target : batch) {
            if (auto* object = dynamic_cast<SceneObject*>(target)) {
                // An earlier entry of the batch may have taken this one along, as a parent does
                // its child. The pointer can still be read then, since the graveyard holds the
                // memory.
                if (object->IsAlive() && !object->destroyed_) DestroyNow(*object);
            } else if (auto* component = dynamic_cast<Component*>(target)) {
                if (component->IsAlive() && !component->destroyed_) DestroyNow(*component);
            }
        }
    }
}

void World::DestroyNow(Component& component) {
    if (component.destroyed_) return;
    if (dynamic_cast<Transform*>(&component) != nullptr) {
        throw InvalidOperation("a transform cannot be destroyed apart from its object");
    }
    // Comes before destroyed_ is set, so OnDisable still sees a live component; from then on
    // Awaken and Enable refuse it.
    Disable(component);
    component.destroyed_ = true;
    if (component.callbackMask_ & kCallsParentChange) component.GetTransform().AddListeners(-1);
    // A component that never awoke gets no OnDestroy.
    if (component.awoken_) Guarded([&] { component.OnDestroy(); });
    RemoveFromLists(component);
    Unqueue(component);
    component.MarkDead();
    auto& components = component.Owner().components_;
    // Searched for only now, because the callbacks above may have changed the owner's component
    // list.
    for (auto it = components.begin(); it != components.end(); ++it) {
        if (it->get() == &component) {
            graveyard_.push_back(std::move(*it));
            components.erase(it);
            break;
        }
    }
}

// Marks the whole subtree before any OnDestroy runs, so that a callback destroying or requesting
// any object in it returns at once.
void World::DestroySubtree(SceneObject& object) {
    object.destroyed_ = true;
    for (Transform* child : object.GetTransform().Children()) DestroySubtree(child->Owner());
}

// Works in passes over a list of the subtree: every OnDisable comes before the first OnDestroy,
// and lists, map and ownership are touched after the last callback.
void World::DestroyNow(SceneObject& object) {
    if (object.destroyed_) return;
    object.GetTransform().DetachFromParent();
    std::vector<SceneObject*> subtree;
    std::vector<SceneObject*> stack{&object};
    while (!stack.empty()) {
        SceneObject* at = stack.back();
        stack.pop_back();
        subtree.push_back(at);
        const auto& children = at->GetTransform().Children();
        // Pushed in reverse so that siblings are visited in order, parents first: A with children
        // B and C, and D under B, gives A, B, D, C.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&(*it)->Owner());
    }
    for (SceneObject* at : subtree) {
        for (std::size_t i = 0; i < at->components_.size(); ++i) Disable(*at->components_[i]);
        at->activeInHierarchy_ = false;
    }
    DestroySubtree(object);
    for (SceneObject* at : subtree) {
        for (std::size_t i = 0; i < at->components_.size(); ++i) {
            Component& component = *at->components_[i];
            component.destroyed_ = true;
            if (component.awoken_) Guarded([&] { component.OnDestroy(); });
        }
    }
    for (SceneObject* at : subtree) {
        for (auto& component : at->components_) {
            RemoveFromLists(*component);
            Unqueue(*component);
            component->MarkDead();
        }
        at->MarkDead();
        auto it = objects_.find(at->InstanceId());
        if (it != objects_.end()) {
            graveyard_.push_back(std::move(it->second));
            objects_.erase(it);
        }
    }
}

void World::ReclaimGraveyard() {
    // Children of a reclaimed object may still point at it; drop those links first.
    for (auto& dead : graveyard_) {
        if (auto* object = dynamic_cast<SceneObject*>(dead.get())) object->GetTransform().children_.clear();
    }
    // Frees the memory, so no walk that may still hold pointers to destroyed objects or components
    // can be in progress.
    graveyard_.clear();
}

void World::Reset() {
    // Collected first, as DestroyNow erases from objects_ and would invalidate the iteration.
    // Children go with their root, and a root already destroyed by a callback is skipped inside
    // DestroyNow.
    std::vector<SceneObject*> roots;
    for (auto& [id, object] : objects_) {
        if (object->GetTransform().Parent() == nullptr) roots.push_back(object.get());
    }
    for (SceneObject* root : roots) DestroyNow(*root);
    // The queues and lists hold plain pointers, so they are emptied before the graveyard frees
    // what they point to.
    pendingDestroy_.clear();
    pendingStart_.clear();
    for (int list = 0; list < 3; ++list) {
        lists_[list].clear();
        staged_[list].clear();
        listHasHoles_[list] = false;
    }
    ReclaimGraveyard();
    for (auto& scene : scenes) {
        scene->loaded_ = false;
        scene->ClearRoots();
    }
    activeScene = nullptr;
    survivors = nullptr;
}

}  // namespace Engine
