#pragma once
// Spins a transform at a steady rate from a starting orientation, keeping each Euler angle in
// [-180, 180] so that it never grows without bound.
//
//     fan.rotateTransform = blades;
//     fan.rotateVelocity = {0, 0, 90};   // degrees per second about z
#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace Velto::Games {

class ObjectFan final : public Engine::Component {
public:
    Engine::Ref<Engine::Transform> rotateTransform;
    glm::vec3 rotateStartFrom{0.0f};  ///< Euler degrees
    glm::vec3 rotateVelocity{0.0f};  ///< degrees per second
    float rotationSpeed = 1.0f;

    void OnEnable() override { _eulerAngles = rotateStartFrom; }
    void Update() override;
    const glm::vec3& EulerAngles() const { return _eulerAngles; }

private:
    glm::vec3 _eulerAngles{0.0f};
};

}  // namespace Velto::Games
