#pragma once
// An object in a scene: a name, a transform, ordered components, activity, a layer.
// Objects are owned by the engine; code keeps raw pointers only for the moment and Ref<> across
// frames.
//
//     Engine::SceneObject& player = Engine::SceneObject::Create("Player");
//     auto& mover = player.AddComponent<Mover>();
//     player.SetActive(false);
//     Engine::Destroy(player);                 // at the end of this frame
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Errors.h"
#include "engine/core/Object.h"
#include "engine/core/Ref.h"

namespace Engine {

class Scene;
class Transform;

class SceneObject final : public Object {
public:
    /// A new active object at the root of the active scene (or under parent, in its scene).
    static SceneObject& Create(std::string name = "New Object", Transform* parent = nullptr);
    /// The first live, active-in-hierarchy object with this name, or null.
    static SceneObject* Find(std::string_view name);
    /// Any live object by instance id, or null.
    static SceneObject* FindByInstanceId(std::int32_t instanceId);
    static std::size_t LiveCount();

    ~SceneObject() override;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);

    /// Kept out of hierarchy listings (the editor view's flag); no effect on behaviour.
    bool HiddenFromHierarchy() const { return hidden_; }
    void SetHiddenFromHierarchy(bool hidden) { hidden_ = hidden; }

    /// Marks the object's root to survive single scene loads (moves it to the survivors' scene).
    void DontDestroyOnLoad();
    bool SurvivesSceneLoad() const;

    int Layer() const { return layer_; }
    void SetLayer(int layer);

    Scene& OwningScene() const { return *scene_; }
    Transform& GetTransform() const { return *transform_; }
    bool IsDestroyRequested() const { return destroyRequested_; }

    template <typename T, typename... Args>
    T& AddComponent(Args&&... args);
    template <typename T>
    T* GetComponent() const;
    template <typename T>
    std::vector<T*> GetComponents() const;
    /// Depth-first from this object; inactive objects only when includeInactive.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    /// This object, then its ancestors.
    template <typename T>
    T* GetComponentInParent(bool includeInactive = false) const;

    std::size_t ComponentCount() const { return components_.size(); }
    Component& ComponentAt(std::size_t index) const { return *components_.at(index); }

    /// Calls every handler registered for method on this object's components; false when none.
    bool SendMessage(std::string_view method, std::string_view text);

    /// Adds an already built component (used by the component registry and AddComponent).
    Component& AttachComponent(std::unique_ptr<Component> component, std::uint8_t callbackMask);

private:
    friend class World;
    friend class Transform;
    friend class SceneManager;
    friend class Scene;
    explicit SceneObject(std::string name);

    static constexpr std::size_t kNoRootSlot = static_cast<std::size_t>(-1);

    /// The activity in hierarchy this object has under a parent of the given activity.
    bool ActiveUnder(bool parentActive) const { return parentActive && activeSelf_ && !destroyed_; }

    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const;

    std::string name_;
    std::vector<std::unique_ptr<Component>> components_;
    Transform* transform_ = nullptr;
    Scene* scene_ = nullptr;
    std::size_t rootSlot_ = kNoRootSlot;  // in scene_'s root list while a root
    int layer_ = 0;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool hidden_ = false;
    bool destroyRequested_ = false;
    bool destroyed_ = false;
};

}  // namespace Engine

#include "engine/core/Transform.h"

namespace Engine {

template <typename T, typename... Args>
T& SceneObject::AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "components derive from Engine::Component");
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T& added = *component;
    AttachComponent(std::move(component), Component::CallbackMaskOf<T>());
    return added;
}

template <typename T>
T* SceneObject::GetComponent() const {
    for (const auto& component : components_) {
        if (component->destroyed_) continue;
        if (auto* typed = dynamic_cast<T*>(component.get())) return typed;
    }
    return nullptr;
}

template <typename T>
std::vector<T*> SceneObject::GetComponents() const {
    std::vector<T*> found;
    for (const auto& component : components_) {
        if (component->destroyed_) continue;
        if (auto* typed = dynamic_cast<T*>(component.get())) found.push_back(typed);
    }
    return found;
}

template <typename T>
void SceneObject::CollectInChildren(std::vector<T*>& out, bool includeInactive, bool firstOnly) const {
    if (!includeInactive && !activeInHierarchy_) return;
    for (const auto& component : components_) {
        if (component->destroyed_) continue;
        if (auto* typed = dynamic_cast<T*>(component.get())) {
            out.push_back(typed);
            if (firstOnly) return;
        }
    }
    for (Transform* child : transform_->Children()) {
        child->Owner().CollectInChildren(out, includeInactive, firstOnly);
        if (firstOnly && !out.empty()) return;
    }
}

template <typename T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
    std::vector<T*> found;
    CollectInChildren(found, includeInactive, true);
    return found.empty() ? nullptr : found.front();
}

template <typename T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> found;
    CollectInChildren(found, includeInactive, false);
    return found;
}

template <typename T>
T* Component::GetComponent() const {
    return owner_->GetComponent<T>();
}

template <typename T>
T* SceneObject::GetComponentInParent(bool includeInactive) const {
    for (const Transform* at = transform_; at != nullptr; at = at->Parent()) {
        const SceneObject& object = at->Owner();
        if (!includeInactive && !object.ActiveInHierarchy()) continue;
        if (T* found = object.GetComponent<T>()) return found;
    }
    return nullptr;
}

}  // namespace Engine
