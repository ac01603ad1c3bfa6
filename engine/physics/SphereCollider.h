#pragma once
// A sphere around the collider's centre. The radius scales with the largest axis of the
// object's world scale.
//
//     auto& ball = object.AddComponent<Engine::SphereCollider>();
//     ball.SetRadius(0.5f);
#include "engine/physics/Collider.h"

namespace Engine {

class SphereCollider final : public Collider {
public:
    static constexpr float kDefaultRadius = 0.5f;

    float Radius() const { return radius_; }
    /// Throws std::invalid_argument for a negative or non-finite radius.
    void SetRadius(float radius);

    ColliderShape WorldShape() const override;

private:
    float radius_ = kDefaultRadius;
};

}  // namespace Engine
