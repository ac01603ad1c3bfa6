#pragma once
// Euler angles in the engine's order: a rotation of z degrees about the z axis, then x about the
// x axis, then y about the y axis, so that q = qY · qX · qZ.
//
//     glm::quat q = Engine::EulerToQuaternion({0, 90, 0});   // a quarter turn about +Y
//     glm::vec3 back = Engine::QuaternionToEuler(q);         // (0, 90, 0)
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {

/// Degrees to radians, the single-precision factor the scene layouts use.
inline constexpr float kDegreesToRadians = 0.017453292f;

/// The rotation of Euler angles given in degrees.
glm::quat EulerToQuaternion(const glm::vec3& degrees);
/// Euler angles in degrees, each in [0, 360), that rebuild q; at x = ±90 z is taken as 0.
glm::vec3 QuaternionToEuler(const glm::quat& q);

}  // namespace Engine
