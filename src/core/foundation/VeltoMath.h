#pragma once
// Math shared by the core and the downloaded code: a critically damped spring step ("smooth
// damp") with an explicit delta time for scalars, angles, vectors and rotations; angle
// normalisation; random points in a box; rounding up to a step; a bone search by name; and
// VeltoTick, whole seconds since 2020-01-01 00:00:00 UTC. All float arithmetic is 32-bit in the
// order written in VeltoMath.cpp. Nothing here allocates or keeps state.
//
//     glm::vec3 velocity{0.0f};
//     position = GameCode::Core::VeltoMath::SmoothDamp(position, goal, velocity, 0.3f, deltaTime);
//     float heading = GameCode::Core::VeltoMath::NormalizedAngle(540.0f);   // 180
#include <chrono>
#include <cstdint>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {
class Transform;
}

namespace GameCode::Core {

/// Whole seconds since 2020-01-01 00:00:00 UTC; covers times up to 2156-02-07 06:28:15 UTC.
using VeltoTick = std::uint32_t;

class VeltoMath {
public:
    VeltoMath() = delete;

    /// One spring step from current toward target; no maximum speed, never passes the target.
    static float SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime);
    /// Per component, with one shared smoothTime (the overshoot test is made per component).
    static glm::vec2 SmoothDamp(glm::vec2 current, glm::vec2 target, glm::vec2& velocity, float smoothTime, float deltaTime);
    static glm::vec3 SmoothDamp(glm::vec3 current, glm::vec3 target, glm::vec3& velocity, float smoothTime, float deltaTime);
    /// Per axis, each with its own smoothTime.
    static glm::vec3 SmoothDamp(glm::vec3 current, glm::vec3 target, glm::vec3& velocity, glm::vec3 smoothTime, float deltaTime);
    /// Toward the nearer of target and -target, normalised, the velocity kept tangent.
    static glm::quat SmoothDamp(glm::quat rot, glm::quat target, glm::vec4& velocity, float smoothTime, float deltaTime);
    /// Degrees, the short way round; the result in [-180, 180].
    static float SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float deltaTime);
    /// Radians, the short way round; the result in [-pi, pi].
    static float SmoothDampAngleRadians(float current, float target, float& velocity, float smoothTime, float deltaTime);

    /// The angle in [-180, 180] (180 stays 180, -180 stays -180).
    static float NormalizedAngle(float angle);
    static glm::vec3 NormalizedAngles(glm::vec3 angles);
    /// The angle in [-pi, pi].
    static float NormalizedAngleRadians(float angle);

    /// Each component drawn from the engine's inclusive float range, in x, y, z order.
    static glm::vec3 RandomRange(glm::vec3 min, glm::vec3 max);
    /// The smallest multiple of step not below number (for number >= 0): (number + step - 1) /
    /// step * step, truncating. A step of 0 or below throws ArgumentOutOfRangeError("step"), a
    /// result beyond the int range std::overflow_error.
    static std::int32_t RoundUpToNearest(std::int32_t number, std::int32_t step);
    /// oldMax + (newMin - oldMax) * (newMax - current) / (oldMin - current): the fifth argument
    /// mapped from the range of the first two onto the range of the third and fourth.
    static float Remap(float current, float oldMin, float oldMax, float newMin, float newMax);

    /// Seconds since 2020-01-01 00:00:00 UTC, truncated, clamped to the VeltoTick range.
    static VeltoTick DateTimeUtcToVeltoTick(std::chrono::system_clock::time_point time);
    static std::chrono::system_clock::time_point VeltoTickToDateTimeUtc(VeltoTick tick);

    /// Depth-first pre-order search of root's descendants (root itself is not tested) for the
    /// first transform whose object has exactly this name.
    static bool TrySeekBone(std::string_view boneName, const Engine::Transform& root, Engine::Transform*& bone);
};

}  // namespace GameCode::Core
