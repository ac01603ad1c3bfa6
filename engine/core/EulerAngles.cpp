#include "engine/core/EulerAngles.h"

#include <cmath>

namespace Engine {
namespace {

float Wrap360(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r >= 360.0f ? 0.0f : r;
}

}  // namespace

glm::quat EulerToQuaternion(const glm::vec3& degrees) {
    const glm::vec3 r = degrees * kDegreesToRadians;
    const glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return qy * qx * qz;
}

glm::vec3 QuaternionToEuler(const glm::quat& q) {
    // R = Ry · Rx · Rz gives R(1,2) = -sin x, R(1,0) / R(1,1) = tan z, R(0,2) / R(2,2) = tan y.
    const glm::mat3 m = glm::mat3_cast(glm::normalize(q));  // m[column][row]
    const float sinX = glm::clamp(-m[2][1], -1.0f, 1.0f);
    constexpr float kRadiansToDegrees = 57.29578f;
    float x = std::asin(sinX);
    float y = 0.0f;
    float z = 0.0f;
    if (std::abs(sinX) < 0.9999999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        // Gimbal lock: only y ± z is defined; keep z at 0.
        y = std::atan2(-m[0][2], m[0][0]);
    }
    return {Wrap360(x * kRadiansToDegrees), Wrap360(y * kRadiansToDegrees), Wrap360(z * kRadiansToDegrees)};
}

}  // namespace Engine
