#pragma once
// A capsule around the collider's centre along one local axis: a cylinder with hemispherical
// ends, height counting the ends. A height below twice the radius gives a sphere.
//
//     auto& body = player.AddComponent<Engine::CapsuleCollider>();
//     body.SetRadius(0.3f);
//     body.SetHeight(1.8f);
//     body.SetDirection(Engine::CapsuleCollider::Axis::Y);
#include <cstdint>

#include "engine/physics/Collider.h"

namespace Engine {

class CapsuleCollider final : public Collider {
public:
    enum class Axis : std::uint8_t { X = 0, Y = 1, Z = 2 };
    static constexpr float kDefaultRadius = 0.5f;
    static constexpr float kDefaultHeight = 2.0f;

    float Radius() const { return radius_; }
    float Height() const { return height_; }
    Axis Direction() const { return direction_; }
    /// Radius and height throw std::invalid_argument when negative or not finite.
    void SetRadius(float radius);
    void SetHeight(float height);
    void SetDirection(Axis axis);

    ColliderShape WorldShape() const override;

private:
    float radius_ = kDefaultRadius;
    float height_ = kDefaultHeight;
    Axis direction_ = Axis::Y;
};

}  // namespace Engine
