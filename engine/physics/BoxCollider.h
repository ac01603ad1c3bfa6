#pragma once
// A box around the collider's centre, turned with the object and scaled by its world scale.
//
//     auto& crate = object.AddComponent<Engine::BoxCollider>();
//     crate.SetSize({2, 1, 2});
#include <glm/glm.hpp>

#include "engine/physics/Collider.h"

namespace Engine {

class BoxCollider final : public Collider {
public:
    /// Full edge lengths in local units.
    const glm::vec3& Size() const { return size_; }
    /// Throws std::invalid_argument for a negative or non-finite edge.
    void SetSize(const glm::vec3& size);

    ColliderShape WorldShape() const override;

private:
    glm::vec3 size_{1.0f};
};

}  // namespace Engine
