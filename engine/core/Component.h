#pragma once
// Behaviour attached to a scene object. The frame loop calls its callbacks:
//   Awake inside AddComponent (or at the first activation of an inactive object), OnEnable right
//   after it, Start before the first Update (a component added during a frame's update phase
//   starts in the next frame), then Update / LateUpdate / FixedUpdate once per frame (or fixed
//   step) by ExecutionOrder(), OnDisable and OnDestroy when it goes.
//
//     class Spinner : public Engine::Component {
//     public:
//         void Update() override { GetTransform().SetLocalRotation(...); }
//     };
//     auto& spinner = object.AddComponent<Spinner>();
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/Object.h"

namespace Engine {

class SceneObject;
class Transform;
class World;

/// Which per-frame and parent-change callbacks a component type overrides; types that do not
/// override one are never visited for it.
enum CallbackMask : std::uint8_t {
    kCallsUpdate = 1 << 0,
    kCallsLateUpdate = 1 << 1,
    kCallsFixedUpdate = 1 << 2,
    kCallsParentChange = 1 << 3,  ///< either of the two transform parent callbacks
};

namespace detail {
using MessageHandlers = std::vector<std::pair<std::string, std::function<void(std::string_view)>>>;
}  // namespace detail

class Component : public Object {
public:
    ~Component() override;

    SceneObject& Owner() const { return *owner_; }
    Transform& GetTransform() const;
    /// The owning object's name.
    const std::string& Name() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    /// Enabled, on an object that is active in the hierarchy, and awoken.
    bool IsActiveAndEnabled() const { return activeAndEnabled_; }
    bool IsDestroyRequested() const { return destroyRequested_; }

    /// Lower runs earlier within a phase; read once, when the component starts.
    virtual int ExecutionOrder() const { return 0; }

    template <typename T>
    T* GetComponent() const;

    // Callbacks. Public so that other engine layers (physics, rendering) can deliver theirs.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnBeforeTransformParentChanged() {}
    virtual void OnTransformParentChanged() {}
    virtual void OnTriggerEnter(Component& /*other*/) {}
    virtual void OnBecameVisible() {}
    virtual void OnBecameInvisible() {}

    // Components come from size-class slabs, so that one type's components sit together.
    static void* operator new(std::size_t size);
    static void operator delete(void* memory, std::size_t size) noexcept;

    /// Computed from the type at compile time; see CallbackMask.
    template <typename T>
    static constexpr std::uint8_t CallbackMaskOf();
    /// This component's CallbackMask bits.
    std::uint8_t CallbackMaskBits() const { return callbackMask_; }

protected:
    Component() = default;

    /// Registers a handler for SceneObject::SendMessage(method, text) on this component's object.
    void AddMessageHandler(std::string method, std::function<void(std::string_view)> handler);

private:
    friend class SceneObject;
    friend class World;

    /// This component's message handlers, or null when it registered none.
    const detail::MessageHandlers* MessageHandlersOrNull() const;

    // What the frame loop reads for every component of a phase (the flags) comes right after
    // the object header, and the whole base fits in 56 bytes, so that a small component with
    // its own members fills one cache line; message handlers, rare, live in a side table.
    SceneObject* owner_ = nullptr;
    int executionOrder_ = 0;
    std::int32_t slots_[3] = {-1, -1, -1};  // positions in the update, late and fixed lists
    std::int32_t startSlot_ = -1;           // position in the start queue while startQueued_
    std::uint8_t callbackMask_ = 0;
    bool enabled_ : 1 = true;
    bool activeAndEnabled_ : 1 = false;
    bool awoken_ : 1 = false;
    bool started_ : 1 = false;
    bool startQueued_ : 1 = false;
    bool destroyRequested_ : 1 = false;
    bool destroyed_ : 1 = false;
    bool hasMessageHandlers_ : 1 = false;
};

namespace detail {
// &T::Update names Component::Update unless some class between them declares it. An override
// that is not accessible from here counts as overriding.
template <typename T>
constexpr bool kKeepsUpdate = requires { requires std::is_same_v<decltype(&T::Update), void (Component::*)()>; };
template <typename T>
constexpr bool kKeepsLateUpdate =
    requires { requires std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>; };
template <typename T>
constexpr bool kKeepsFixedUpdate =
    requires { requires std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>; };
template <typename T>
constexpr bool kKeepsParentChange =
    requires {
        requires std::is_same_v<decltype(&T::OnBeforeTransformParentChanged), void (Component::*)()>;
        requires std::is_same_v<decltype(&T::OnTransformParentChanged), void (Component::*)()>;
    };
}  // namespace detail

template <typename T>
constexpr std::uint8_t Component::CallbackMaskOf() {
    std::uint8_t mask = 0;
    if (!detail::kKeepsUpdate<T>) mask |= kCallsUpdate;
    if (!detail::kKeepsLateUpdate<T>) mask |= kCallsLateUpdate;
    if (!detail::kKeepsFixedUpdate<T>) mask |= kCallsFixedUpdate;
    if (!detail::kKeepsParentChange<T>) mask |= kCallsParentChange;
    return mask;
}

}  // namespace Engine

// Including any of Component.h, Transform.h or SceneObject.h brings all three, complete: the
// component templates that need the full SceneObject are defined at the end of SceneObject.h.
#include "engine/core/Transform.h"
