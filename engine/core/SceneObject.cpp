/*
 * Creates, finds, activates and destroys scene objects and passes messages to their components.
 * The world owns the objects and carries out activity changes and destruction, so the methods here
 * mostly check state, update their own fields and then hand over to it. Destroyed objects can
 * still be in the world's table, which is why lookups test the destroyed flag.
 */
#include "engine/core/SceneObject.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Transform.h"
#include "engine/core/World.h"

namespace Engine {

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

SceneObject::~SceneObject() = default;

SceneObject& SceneObject::Create(std::string name, Transform* parent) {
    World& world = World::Get();
    SceneObject& object = world.NewObject(std::move(name));
    std::unique_ptr<Transform> transform(new Transform());
    object.transform_ = transform.get();
    transform->owner_ = &object;
    // The transform goes straight into the component list without AttachComponent, so the world is
    // not told of it and the flag is set by hand.
    transform->awoken_ = true;
    object.components_.push_back(std::move(transform));
    object.scene_ = &SceneManager::ActiveScene();
    object.scene_->AddRoot(object);
    // The object is already a root at this point; SetParent takes it out of the root list and
    // gives it the parent's scene. Passing false keeps the local pose, so the object starts at its
    // default pose relative to the parent.
    if (parent != nullptr) object.transform_->SetParent(parent, false);
    return object;
}

SceneObject* SceneObject::Find(std::string_view name) {
    SceneObject* found = nullptr;
    for (const auto& [id, object] : World::Get().Objects()) {
        if (object->name_ == name && object->activeInHierarchy_ && !object->destroyed_) {
            // Lowest id first, so the answer does not depend on hash order.
            if (found == nullptr || object->InstanceId() < found->InstanceId()) found = object.get();
        }
    }
    return found;
}

SceneObject* SceneObject::FindByInstanceId(std::int32_t instanceId) {
    SceneObject* object = World::Get().FindById(instanceId);
    return object != nullptr && !object->destroyed_ ? object : nullptr;
}

std::size_t SceneObject::LiveCount() { return World::Get().LiveCount(); }

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active || destroyed_) return;
    activeSelf_ = active;
    // Only this object's own flag has changed so far; the activity in hierarchy also depends on
    // the parents, so under an inactive parent the object stays inactive.
    World::Get().OnHierarchyActivityChanged(*this);
}

void SceneObject::DontDestroyOnLoad() {
    // The whole hierarchy moves, not just this object: called on a child, it takes the parent and
    // siblings along.
    SceneObject& root = transform_->Root().Owner();
    SceneManager::MoveObjectToScene(root, SceneManager::SurvivorScene());
}

bool SceneObject::SurvivesSceneLoad() const { return scene_ == &SceneManager::SurvivorScene(); }

void SceneObject::SetLayer(int layer) {
    if (layer < 0 || layer > 31) throw std::out_of_range("layers are numbered 0 to 31");
    layer_ = layer;
}

Component& SceneObject::AttachComponent(std::unique_ptr<Component> component, std::uint8_t callbackMask) {
    if (destroyed_) throw InvalidOperation("cannot add a component to a destroyed object");
    Component& added = *component;
    added.owner_ = this;
    added.callbackMask_ = callbackMask;
    components_.push_back(std::move(component));
    // The count is added to this transform and each ancestor. SetParent skips its callback walk
    // where the count is zero, so without this the component would miss parent changes.
    if (callbackMask & kCallsParentChange) transform_->AddListeners(1);
    World::Get().OnAttached(added);
    return added;
}

bool SceneObject::SendMessage(std::string_view method, std::string_view text) {
    bool delivered = false;
    // Handlers may add components; copy the list of targets first.
    std::vector<Ref<Component>> targets;
    for (const auto& component : components_) targets.emplace_back(component.get());
    for (const Ref<Component>& target : targets) {
        Component* component = target.Get();
        if (component == nullptr) continue;
        const detail::MessageHandlers* handlers = component->MessageHandlersOrNull();
        if (handlers == nullptr) continue;
        for (const auto& [name, handler] : *handlers) {
            if (name != method) continue;
            // Set before the call, so true means that a handler was found, not that it succeeded.
            delivered = true;
            Guarded([&] { handler(text); });
        }
    }
    return delivered;
}

// The concrete type decides which world request is made; an object that is neither a scene object
// nor a component is ignored.
void Destroy(Object& object) {
    if (auto* sceneObject = dynamic_cast<SceneObject*>(&object)) {
        World::Get().RequestDestroy(*sceneObject);
    } else if (auto* component = dynamic_cast<Component*>(&object)) {
        World::Get().RequestDestroy(*component);
    }
}

void DestroyImmediate(Object& object) {
    if (auto* sceneObject = dynamic_cast<SceneObject*>(&object)) {
        World::Get().DestroyNow(*sceneObject);
    } else if (auto* component = dynamic_cast<Component*>(&object)) {
        World::Get().DestroyNow(*component);
    }
}

}  // namespace Engine
