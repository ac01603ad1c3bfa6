#pragma once
// Base of the shapes that physics queries find and triggers report (SphereCollider, BoxCollider,
// CapsuleCollider). A collider takes part while it is active and enabled; its layer is its
// object's layer (0 to 31).
//
//     auto& box = object.AddComponent<Engine::BoxCollider>();
//     box.SetSize({1, 2, 1});
//     box.isTrigger = true;               // reported by OnTriggerEnter, skipped by queries on request
//     object.SetLayer(8);
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/physics/ColliderShape.h"

namespace Engine::Net {
class NetworkObject;
}

namespace Engine {

class Collider : public Component {
public:
    bool isTrigger = false;

    /// The shape's centre in the object's local space.
    const glm::vec3& Center() const { return center_; }
    /// Throws std::invalid_argument for a non-finite centre.
    void SetCenter(const glm::vec3& center);
    int Layer() const;

    /// The shape in world space, from the transform as it is now.
    virtual ColliderShape WorldShape() const = 0;
    /// The nearest networked object at or above this collider's object (inactive ones included),
    /// or null.
    Net::NetworkObject* NearestNetworkObject() const;

    void OnEnable() override;
    void OnDisable() override;

protected:
    Collider() = default;
    /// Tells the queries that the shape changed, so the next main-thread query sees it.
    void MarkShapeChanged();
    glm::vec3 WorldCenter() const;
    /// Throws std::invalid_argument unless value is finite and not negative.
    static float CheckedSize(float value, const char* what);

private:
    glm::vec3 center_{0.0f};
};

}  // namespace Engine
