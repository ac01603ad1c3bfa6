#include "src/fx/ObjectFan.h"

#include <cmath>

#include "engine/core/EulerAngles.h"
#include "engine/core/Time.h"

namespace Velto::Games {
namespace {

float Normalized(float degrees) {
    float r = std::fmod(degrees, 360.0f);  // keeps the sign of degrees
    if (r > 180.0f) r -= 360.0f;
    if (r < -180.0f) r += 360.0f;
    return r;
}

}  // namespace

void ObjectFan::Update() {
    _eulerAngles += rotateVelocity * Engine::Time::DeltaTime() * rotationSpeed;
    _eulerAngles = {Normalized(_eulerAngles.x), Normalized(_eulerAngles.y), Normalized(_eulerAngles.z)};
    // A missing transform throws, and the frame loop logs it, as a missing reference would.
    rotateTransform->SetLocalRotation(Engine::EulerToQuaternion(_eulerAngles));
}

}  // namespace Velto::Games
