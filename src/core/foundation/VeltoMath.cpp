/*
 * Damps values toward a target frame by frame, wraps angles, converts times and searches
 * transforms, keeping no state. Step computes the damping from the factors SpringFor gives; the
 * shared-time vector forms reach it through DampVector. The angle forms wrap their inputs, damp a
 * scalar and wrap the result, while the rotation form damps four numbers and then normalises them.
 * The caller owns the velocity and passes the same variable back on the next step.
 */
#include "src/core/foundation/VeltoMath.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/core/Random.h"
#include "engine/core/Transform.h"
#include "src/core/foundation/VeltoArgumentErrors.h"

namespace GameCode::Core {
namespace {

// The smallest positive float: smoothTime and deltaTime below it count as zero.
constexpr float kEpsilon = std::numeric_limits<float>::denorm_min();
constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// The spring's per-step factors for one smoothTime: omega = 2 / smoothTime and the decay
// e = 1 / (1 + x + 0.48 x^2 + 0.235 x^3) with x = omega * deltaTime.
struct Spring {
    float omega;
    float decay;
};

// Needs smoothTime above zero, which the callers check first. With smoothTime 0.5 and deltaTime
// 0.25, omega is 4, x is 1 and the decay is 1 / 2.715, about 0.368.
Spring SpringFor(float smoothTime, float deltaTime) {
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.0f / (1.0f + x + x * (x * 0.48f) + x * (x * (x * 0.235f)));
    return {omega, decay};
}

// One component of a spring step (the guards on smoothTime and deltaTime done by the caller).
float Step(float current, float target, float& velocity, Spring spring, float deltaTime) {
    const float change = current - target;
    // temp is taken from the old velocity, so velocity can be overwritten before output is
    // computed. From rest at 0 toward 10, with omega 4, deltaTime 0.25 and decay 0.368, temp is
    // -10, velocity becomes about 14.7 and output about 2.6.
    const float temp = (velocity + spring.omega * change) * deltaTime;
    velocity = (velocity - spring.omega * temp) * spring.decay;
    float output = target + (change + temp) * spring.decay;
    // The step would pass the target.
    if ((target - current > 0.0f) == (output > target)) {
        // Without clearing the velocity as well, the next step could carry the value past the
        // target.
        output = target;
        velocity = 0.0f;
    }
    return output;
}

// A vector step: the guards on the shared smoothTime and deltaTime, one shared omega and decay,
// then each component on its own in x, y, z order, the overshoot test included.
template <glm::length_t N>
glm::vec<N, float> DampVector(glm::vec<N, float> current, glm::vec<N, float> target, glm::vec<N, float>& velocity,
                              float smoothTime, float deltaTime) {
    // Tested before deltaTime, so a zero smoothTime jumps to the target even in a frame of zero
    // length.
    if (smoothTime < kEpsilon) {
        velocity = glm::vec<N, float>(0.0f);
        return target;
    }
    if (deltaTime < kEpsilon) return current;
    const Spring spring = SpringFor(smoothTime, deltaTime);
    glm::vec<N, float> result;
    for (glm::length_t i = 0; i < N; ++i) result[i] = Step(current[i], target[i], velocity[i], spring, deltaTime);
    return result;
}

float Dot4(glm::vec4 a, glm::vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// fmod leaves r within one full turn of zero, so a single correction is enough: 540 leaves 180,
// which stays, and -190 becomes 170.
float Normalized(float angle, float full, float half) {
    float r = angle > 0.0f ? std::fmod(angle, full) : -std::fmod(-angle, full);
    if (r > half) {
        r = r - full;
    } else if (r < -half) {
        r = r + full;
    }
    return r;
}

using DateTimeTicks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
constexpr std::chrono::sys_days kTickEpoch = std::chrono::year{2020} / 1 / 1;
constexpr double kLargestTick = 4294967295.0;

}  // namespace

float VeltoMath::SmoothDamp(float current, float target, float& velocity, float smoothTime, float deltaTime) {
    if (smoothTime < kEpsilon) {
        velocity = 0.0f;
        return target;
    }
    if (deltaTime < kEpsilon) return current;
    return Step(current, target, velocity, SpringFor(smoothTime, deltaTime), deltaTime);
}

glm::vec2 VeltoMath::SmoothDamp(glm::vec2 current, glm::vec2 target, glm::vec2& velocity, float smoothTime, float deltaTime) {
    return DampVector(current, target, velocity, smoothTime, deltaTime);
}

glm::vec3 VeltoMath::SmoothDamp(glm::vec3 current, glm::vec3 target, glm::vec3& velocity, float smoothTime, float deltaTime) {
    return DampVector(current, target, velocity, smoothTime, deltaTime);
}

glm::vec3 VeltoMath::SmoothDamp(glm::vec3 current, glm::vec3 target, glm::vec3& velocity, glm::vec3 smoothTime, float deltaTime) {
    glm::vec3 result;
    for (int axis = 0; axis < 3; ++axis) {
        // The guards run per axis, so an axis without smooth time jumps to its target while the
        // others keep damping.
        if (smoothTime[axis] < kEpsilon) {
            velocity[axis] = 0.0f;
            result[axis] = target[axis];
        } else if (deltaTime < kEpsilon) {
            result[axis] = current[axis];
        } else {
            result[axis] = Step(current[axis], target[axis], velocity[axis], SpringFor(smoothTime[axis], deltaTime), deltaTime);
        }
    }
    return result;
}

glm::quat VeltoMath::SmoothDamp(glm::quat rot, glm::quat target, glm::vec4& velocity, float smoothTime, float deltaTime) {
    // Tested before smoothTime, unlike in the other overloads: a zero deltaTime returns rot as it
    // came, not normalised, even when smoothTime is zero too.
    if (deltaTime < kEpsilon) return rot;
    const glm::vec4 from(rot.x, rot.y, rot.z, rot.w);
    glm::vec4 to(target.x, target.y, target.z, target.w);
    // q and -q are the same rotation, so the sign whose dot product is not negative gives the
    // shorter path.
    if (!(Dot4(from, to) > 0.0f)) to = glm::vec4(-to.x, -to.y, -to.z, -to.w);

    // With no smooth time this is the (possibly negated) target and a stopped velocity.
    const glm::vec4 raw = DampVector(from, to, velocity, smoothTime, deltaTime);

    glm::vec4 result(0.0f);
    const float lengthSquared = Dot4(raw, raw);
    if (lengthSquared > kSmallestNormal) {
        const float length = std::sqrt(lengthSquared);
        result = glm::vec4(raw.x / length, raw.y / length, raw.z / length, raw.w / length);
        // Keep the velocity tangent to the result.
        const float along = Dot4(velocity, result);
        const float resultSquared = Dot4(result, result);
        for (int i = 0; i < 4; ++i) velocity[i] = velocity[i] - result[i] * along / resultSquared;
    } else {
        // No direction to project on: the rotation has collapsed, so nothing keeps moving.
        velocity = glm::vec4(0.0f);
    }
    return glm::quat(result.w, result.x, result.y, result.z);
}

float VeltoMath::SmoothDampAngle(float current, float target, float& velocity, float smoothTime, float deltaTime) {
    const float a = NormalizedAngle(current);
    // The target is placed relative to a, so the damp never sees the wrap. From 170 to -170 the
    // difference -340 wraps to 20 and t is 190; a damped 185 then comes back as -175.
    const float t = a + NormalizedAngle(NormalizedAngle(target) - a);
    return NormalizedAngle(SmoothDamp(a, t, velocity, smoothTime, deltaTime));
}

float VeltoMath::SmoothDampAngleRadians(float current, float target, float& velocity, float smoothTime, float deltaTime) {
    const float a = NormalizedAngleRadians(current);
    const float t = a + NormalizedAngleRadians(NormalizedAngleRadians(target) - a);
    return NormalizedAngleRadians(SmoothDamp(a, t, velocity, smoothTime, deltaTime));
}

float VeltoMath::NormalizedAngle(float angle) { return Normalized(angle, 360.0f, 180.0f); }

glm::vec3 VeltoMath::NormalizedAngles(glm::vec3 angles) {
    return {NormalizedAngle(angles.x), NormalizedAngle(angles.y), NormalizedAngle(angles.z)};
}

float VeltoMath::NormalizedAngleRadians(float angle) { return Normalized(angle, kTwoPi, kPi); }

glm::vec3 VeltoMath::RandomRange(glm::vec3 min, glm::vec3 max) {
    const float x = Engine::Random::Range(min.x, max.x);
    const float y = Engine::Random::Range(min.y, max.y);
    const float z = Engine::Random::Range(min.z, max.z);
    return {x, y, z};
}

std::int32_t VeltoMath::RoundUpToNearest(std::int32_t number, std::int32_t step) {
    if (step <= 0) throw ArgumentOutOfRangeError("step");
    // The sum is made in 64 bits because number + step - 1 can pass the 32-bit range. For 7 and
    // step 5, 11 / 5 truncates to 2 and gives 10.
    const std::int64_t rounded = (static_cast<std::int64_t>(number) + step - 1) / step * step;
    if (rounded > std::numeric_limits<std::int32_t>::max() || rounded < std::numeric_limits<std::int32_t>::min()) {
        throw std::overflow_error("RoundUpToNearest: the result does not fit a 32-bit integer");
    }
    return static_cast<std::int32_t>(rounded);
}

float VeltoMath::Remap(float current, float oldMin, float oldMax, float newMin, float newMax) {
    // Remap(0, 10, 100, 200, 5) gives 100 + 100 * 5 / 10 = 150. current and oldMin must differ,
    // since their difference is the divisor.
    return oldMax + (newMin - oldMax) * (newMax - current) / (oldMin - current);
}

VeltoTick VeltoMath::DateTimeUtcToVeltoTick(std::chrono::system_clock::time_point time) {
    const auto ticks = std::chrono::duration_cast<DateTimeTicks>(time - kTickEpoch).count();
    const double seconds = static_cast<double>(ticks) / 10000000.0;
    // The range is checked before the cast because converting an out-of-range double to an integer
    // is undefined. Times before the epoch give 0.
    if (seconds <= 0.0) return 0;
    if (seconds >= kLargestTick) return std::numeric_limits<VeltoTick>::max();
    return static_cast<VeltoTick>(seconds);
}

std::chrono::system_clock::time_point VeltoMath::VeltoTickToDateTimeUtc(VeltoTick tick) {
    return std::chrono::system_clock::time_point(kTickEpoch) + std::chrono::seconds(tick);
}

bool VeltoMath::TrySeekBone(std::string_view boneName, const Engine::Transform& root, Engine::Transform*& bone) {
    for (Engine::Transform* child : root.Children()) {
        if (child->Name() == boneName) {
            bone = child;
            return true;
        }
        // A child's whole subtree is searched before its next sibling, so a deep match under the
        // first child wins over a direct second child. A failed subtree sets bone to null, and a
        // later match overwrites it.
        if (TrySeekBone(boneName, *child, bone)) return true;
    }
    bone = nullptr;
    return false;
}

}  // namespace GameCode::Core
