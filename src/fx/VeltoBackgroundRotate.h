#pragma once
// Animates background materials: a turning angle written as its sine and cosine, and a drifting
// texture offset (a straight drift plus a drift along a turning direction). The listed materials
// themselves change, so every object drawn with them follows.
//
//     background.rotateMaterials = {sky};
//     background.rotateSpeed = 0.2f;   // radians per second
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/render/Material.h"

namespace GameCode::Fx {

class VeltoBackgroundRotate final : public Engine::Component {
public:
    static constexpr float kTwoPi = 6.2831855f;  // the single-precision 2π

    std::vector<std::shared_ptr<Engine::Material>> rotateMaterials;
    std::vector<std::shared_ptr<Engine::Material>> offsetMaterials;
    float rotateSpeed = 1.0f;  ///< radians per second
    glm::vec2 offsetOrigin{0.0f};
    glm::vec2 offsetSpeed{0.0f};  ///< per second
    float offsetForwardSpeed = 0.0f;  ///< per second
    float offsetRotateSpeed = 1.0f;  ///< radians per second

    void OnEnable() override;
    void Update() override;

    /// a − floor(a / 2π)·2π, clamped to [0, 2π].
    static float Wrap(float radians);
    float CurrentRotate() const { return _currentRotate; }
    glm::vec2 Offset() const { return _offset; }

private:
    float _currentRotate = 0.0f;
    float _offsetRotate = 0.0f;
    glm::vec2 _offset{0.0f};
};

}  // namespace GameCode::Fx
