#pragma once
// Internal: the small pieces of vector math the bullet jobs share. Everything is single
// precision unless a step says otherwise, so that results are the same on every thread.
#include <cmath>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace BulletJob::BulletMath {

/// The smallest positive single-precision value: stands in for degenerate distances.
constexpr float kEpsilon = 1.4e-45f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

/// [0, 1], with not-a-number giving 1.
inline float Clamp01NaNOne(float value) {
    if (std::isnan(value)) return 1.0f;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
inline double Clamp01NaNOne(double value) {
    if (std::isnan(value)) return 1.0;
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

/// value, or kEpsilon when it is below kEpsilon or not a number.
inline float AtLeastEpsilon(float value) { return (std::isnan(value) || value < kEpsilon) ? kEpsilon : value; }

inline bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// The frame whose forward (+z) is the unit vector forward and whose up is as close as possible
/// to world up. Columns right, up, forward; all not-a-number for a vertical (or degenerate) forward.
inline glm::mat3 LookBasis(const glm::vec3& forward) {
    const glm::vec3 worldUp(0.0f, 1.0f, 0.0f);
    const glm::vec3 side = glm::cross(worldUp, forward);
    const float sideLength = glm::length(side);
    if (!(sideLength > 0.0f) || !std::isfinite(sideLength)) return glm::mat3(kNaN);
    const glm::vec3 right = side / sideLength;
    const glm::vec3 up = glm::cross(forward, right);
    return glm::mat3(right, up, forward);
}

/// The look rotation along forward; all not-a-number where LookBasis is.
inline glm::quat LookRotation(const glm::vec3& forward) {
    const glm::mat3 basis = LookBasis(forward);
    if (std::isnan(basis[0][0])) return glm::quat(kNaN, kNaN, kNaN, kNaN);
    return glm::normalize(glm::quat_cast(basis));
}

inline bool IsFinite(const glm::quat& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

}  // namespace BulletJob::BulletMath
