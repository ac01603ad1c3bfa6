/*
 * Advances two angles by the frame time and writes the results to shader properties of the listed
 * materials. OnEnable restarts both angles at zero and the offset at its origin. The first angle
 * goes to rotateMaterials; the second only steers the drift that Update adds to the offset.
 */
#include "src/fx/VeltoBackgroundRotate.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Time.h"
#include "engine/render/Shader.h"

namespace GameCode::Fx {
namespace {

// Resolved once for the whole class.
int RotateSinId() {
    static const int id = Engine::Shader::PropertyToID("_RotateSin");
    return id;
}
int RotateCosId() {
    static const int id = Engine::Shader::PropertyToID("_RotateCos");
    return id;
}
int OffsetId() {
    static const int id = Engine::Shader::PropertyToID("_Offset");
    return id;
}

}  // namespace

float VeltoBackgroundRotate::Wrap(float radians) {
    // Negative angles wrap too: for -0.5 the floor is -1, giving about 5.78. The clamp catches
    // rounding just outside the range.
    return std::clamp(radians - std::floor(radians / kTwoPi) * kTwoPi, 0.0f, kTwoPi);
}

void VeltoBackgroundRotate::OnEnable() {
    _currentRotate = 0.0f;
    _offsetRotate = 0.0f;
    _offset = offsetOrigin;
}

void VeltoBackgroundRotate::Update() {
    const float dt = Engine::Time::DeltaTime();
    _currentRotate = Wrap(_currentRotate + dt * rotateSpeed);
    const float sine = std::sin(_currentRotate);
    const float cosine = std::cos(_currentRotate);
    for (const auto& material : rotateMaterials) {
        if (!material) continue;
        material->SetFloat(RotateSinId(), sine);
        material->SetFloat(RotateCosId(), cosine);
    }
    _offsetRotate = Wrap(_offsetRotate + dt * offsetRotateSpeed);
    // Sine is x and cosine is y, so angle 0 drifts along +y.
    _offset += offsetSpeed * dt + glm::vec2(std::sin(_offsetRotate), std::cos(_offsetRotate)) * offsetForwardSpeed * dt;
    for (const auto& material : offsetMaterials) {
        if (material) material->SetVector(OffsetId(), glm::vec4(_offset.x, _offset.y, 0.0f, 0.0f));
    }
}

}  // namespace GameCode::Fx
