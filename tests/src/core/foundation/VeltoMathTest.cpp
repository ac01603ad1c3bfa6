/*
 * Pins down the numeric results of the VeltoMath helpers: spring damping of scalars, vectors,
 * rotations and angles, then angle wrapping, random points, rounding, remapping, ticks and the
 * bone search. The damping calls take the velocity by reference and write it back, so a test that
 * runs several steps passes the same variable each time. The scalar form is checked against fixed
 * values, and the vector forms are then compared with scalar calls. Many comparisons are exact, so
 * reordering float operations can be enough to fail them.
 */
#include "src/core/foundation/VeltoMath.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "src/core/foundation/VeltoArgumentErrors.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using namespace std::chrono;

class VeltoMathTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoMathTest, ScalarStepsGiveTheExact32BitValues) {
    // Reference values of the spring formula evaluated step by step in 32-bit floats.
    const float expectedPosition[] = {0x1.45edp-4f, 0x1.2dcc4p-2f, 0x1.38886p-1f};
    // Hex literals give each float bit for bit and EXPECT_EQ allows no tolerance. The first step
    // moves from 0 to about 0.08 and raises the velocity from 0 to about 7.8.
    const float expectedVelocity[] = {0x1.f1f772p+2f, 0x1.b3e2d2p+3f, 0x1.1e28a2p+4f};
    float current = 0.0f;
    float velocity = 0.0f;
    for (int i = 0; i < 3; ++i) {
        current = VeltoMath::SmoothDamp(current, 10.0f, velocity, 0.3f, 0.02f);
        EXPECT_EQ(current, expectedPosition[i]) << i;
        EXPECT_EQ(velocity, expectedVelocity[i]) << i;
    }
}

TEST_F(VeltoMathTest, ScalarStepMovesTowardTheTargetAndNeverPassesIt) {
    float current = 0.0f;
    float velocity = 0.0f;
    float previous = current;
    // 2000 steps of 0.02 s make 40 s, far beyond the smooth time of 0.3 s, so the value must have
    // settled by the end.
    for (int i = 0; i < 2000; ++i) {
        current = VeltoMath::SmoothDamp(current, 10.0f, velocity, 0.3f, 0.02f);
        EXPECT_GE(current, previous);
        EXPECT_LE(current, 10.0f);
        previous = current;
    }
    EXPECT_NEAR(current, 10.0f, 1e-4f);
}

TEST_F(VeltoMathTest, ScalarGuards) {
    struct Case {
        const char* name;
        float smoothTime;
        float deltaTime;
        float result;
        float velocity;
    };
    const Case cases[] = {
        {"no smooth time gives the target and stops", 0.0f, 0.02f, 10.0f, 0.0f},
        {"negative smooth time as none", -1.0f, 0.02f, 10.0f, 0.0f},
        {"no delta time keeps current and velocity", 0.3f, 0.0f, 0.0f, 3.0f},
        {"denormal delta time counts", 0.3f, std::numeric_limits<float>::denorm_min(), 0.0f, 3.0f},
    };
    for (const Case& c : cases) {
        float velocity = 3.0f;
        const float result = VeltoMath::SmoothDamp(0.0f, 10.0f, velocity, c.smoothTime, c.deltaTime);
        EXPECT_EQ(result, c.result) << c.name;
        // Velocity is compared just for the rows where a guard cuts the step short. The denormal
        // row has both times above zero and counts as a real step, so its velocity column is not
        // checked.
        if (c.deltaTime > 0.0f && c.smoothTime > 0.0f) continue;
        EXPECT_EQ(velocity, c.velocity) << c.name;
    }
}

TEST_F(VeltoMathTest, CrossingTheTargetGivesExactlyTheTargetAndNoVelocity) {
    // A velocity of 1000 over 0.1 s would carry 9.9 far past 10, so the step returns the target
    // itself and clears the velocity. The second half mirrors this below zero, where passing the
    // target means getting smaller.
    float velocity = 1000.0f;
    EXPECT_EQ(VeltoMath::SmoothDamp(9.9f, 10.0f, velocity, 0.3f, 0.1f), 10.0f);
    EXPECT_EQ(velocity, 0.0f);
    velocity = -1000.0f;
    EXPECT_EQ(VeltoMath::SmoothDamp(-9.9f, -10.0f, velocity, 0.3f, 0.1f), -10.0f);
    EXPECT_EQ(velocity, 0.0f);
}

TEST_F(VeltoMathTest, VectorStepClampsEachComponentOnItsOwn) {
    glm::vec3 velocity(1000.0f, 0.0f, 0.0f);
    // x alone crosses its target and is stopped there; y and z must go on exactly like separate
    // scalar steps that start at rest.
    const glm::vec3 result = VeltoMath::SmoothDamp(glm::vec3(9.9f, 0.0f, 0.0f), glm::vec3(10.0f, 5.0f, -5.0f), velocity, 0.3f, 0.1f);
    EXPECT_EQ(result.x, 10.0f);
    EXPECT_EQ(velocity.x, 0.0f);
    float vy = 0.0f;
    float vz = 0.0f;
    EXPECT_EQ(result.y, VeltoMath::SmoothDamp(0.0f, 5.0f, vy, 0.3f, 0.1f));
    EXPECT_EQ(result.z, VeltoMath::SmoothDamp(0.0f, -5.0f, vz, 0.3f, 0.1f));
    EXPECT_EQ(velocity.y, vy);
    EXPECT_EQ(velocity.z, vz);
    EXPECT_GT(result.y, 0.0f);
    EXPECT_LT(result.y, 5.0f);

    glm::vec2 velocity2(0.0f);
    const glm::vec2 flat = VeltoMath::SmoothDamp(glm::vec2(0.0f), glm::vec2(5.0f, -5.0f), velocity2, 0.3f, 0.1f);
    EXPECT_EQ(flat.x, result.y);
    EXPECT_EQ(flat.y, result.z);
    // The two-component form keeps the same guard: without a smooth time it returns the target and
    // zeroes the velocity.
    glm::vec2 stopped(4.0f);
    EXPECT_EQ(VeltoMath::SmoothDamp(glm::vec2(1.0f), glm::vec2(2.0f), stopped, 0.0f, 0.1f), glm::vec2(2.0f));
    EXPECT_EQ(stopped, glm::vec2(0.0f));
}

TEST_F(VeltoMathTest, PerAxisStepUsesEachAxisSmoothTime) {
    // x starts at rest, y has no smooth time and so must jump to 10 and lose its 7, and z carries
    // its 7 into a normal step with a smooth time of 1.
    glm::vec3 velocity(0.0f, 7.0f, 7.0f);
    const glm::vec3 result =
        VeltoMath::SmoothDamp(glm::vec3(0.0f), glm::vec3(10.0f), velocity, glm::vec3(0.3f, 0.0f, 1.0f), 0.1f);
    float vx = 0.0f;
    float vz = 7.0f;
    EXPECT_EQ(result.x, VeltoMath::SmoothDamp(0.0f, 10.0f, vx, 0.3f, 0.1f));
    EXPECT_EQ(result.y, 10.0f);
    EXPECT_EQ(velocity.y, 0.0f);
    EXPECT_EQ(result.z, VeltoMath::SmoothDamp(0.0f, 10.0f, vz, 1.0f, 0.1f));
    EXPECT_EQ(velocity.z, vz);
    // The smooth time guard wins over the delta time guard: with no time passed, x and z keep
    // value and velocity, but y still jumps from 4 to 10 and its velocity drops from 2 to 0.
    glm::vec3 kept(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(VeltoMath::SmoothDamp(glm::vec3(4.0f), glm::vec3(10.0f), kept, glm::vec3(0.3f, 0.0f, 0.3f), 0.0f),
              glm::vec3(4.0f, 10.0f, 4.0f));
    EXPECT_EQ(kept, glm::vec3(1.0f, 0.0f, 3.0f));
}

TEST_F(VeltoMathTest, RotationStep) {
    const glm::quat rot = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    glm::vec4 velocity(0.0f);
    // Equal rotations of opposite sign: the negated target equals rot, so nothing moves.
    const glm::quat same = VeltoMath::SmoothDamp(rot, -rot, velocity, 0.3f, 0.1f);
    EXPECT_NEAR(same.x, rot.x, 1e-6f);
    EXPECT_NEAR(same.y, rot.y, 1e-6f);
    EXPECT_NEAR(same.z, rot.z, 1e-6f);
    EXPECT_NEAR(same.w, rot.w, 1e-6f);

    const glm::quat target = glm::angleAxis(1.5f, glm::vec3(0, 1, 0));
    glm::quat at = rot;
    velocity = glm::vec4(0.0f);
    // 200 steps of 0.02 s give 4 s to turn from 0.5 to 1.5 radians about the y axis. Unit length
    // is checked at each step, because an error there would feed into the next one.
    for (int i = 0; i < 200; ++i) {
        at = VeltoMath::SmoothDamp(at, target, velocity, 0.3f, 0.02f);
        EXPECT_NEAR(glm::length(glm::vec4(at.x, at.y, at.z, at.w)), 1.0f, 1e-5f);
        // The velocity stays tangent to the rotation.
        EXPECT_NEAR(velocity.x * at.x + velocity.y * at.y + velocity.z * at.z + velocity.w * at.w, 0.0f, 1e-5f);
    }
    EXPECT_NEAR(glm::dot(at, target), 1.0f, 1e-5f);

    // No delta time must hand back the input unchanged, hence the exact comparison, and must not
    // touch the velocity.
    glm::vec4 untouched(1.0f, 2.0f, 3.0f, 4.0f);
    const glm::quat held = VeltoMath::SmoothDamp(rot, target, untouched, 0.3f, 0.0f);
    EXPECT_EQ(held, rot);
    EXPECT_EQ(untouched, glm::vec4(1.0f, 2.0f, 3.0f, 4.0f));

    glm::vec4 stop(1.0f);
    const glm::quat snapped = VeltoMath::SmoothDamp(rot, target, stop, 0.0f, 0.1f);
    EXPECT_NEAR(glm::dot(snapped, target), 1.0f, 1e-6f);
    EXPECT_EQ(stop, glm::vec4(0.0f));

    // A zero quaternion has no length to divide by. The result must stay zero, and a NaN would
    // fail here because it equals nothing.
    glm::vec4 collapsed(1.0f);
    const glm::quat zero = VeltoMath::SmoothDamp(glm::quat(0, 0, 0, 0), glm::quat(0, 0, 0, 0), collapsed, 0.0f, 0.1f);
    EXPECT_EQ(zero, glm::quat(0, 0, 0, 0));
    EXPECT_EQ(collapsed, glm::vec4(0.0f));
}

TEST_F(VeltoMathTest, NormalizedAngles) {
    struct Case {
        float angle;
        float expected;
    };
    // Both ends of the range are kept as they are: 180 stays 180 and -180 stays -180. Others lose
    // whole turns, so 540 - 360 = 180, 190 - 360 = -170 and -720.5 + 720 = -0.5.
    const Case cases[] = {{540.0f, 180.0f}, {190.0f, -170.0f}, {-190.0f, 170.0f}, {-180.0f, -180.0f},
                          {180.0f, 180.0f}, {0.0f, 0.0f},      {360.0f, 0.0f},    {-720.5f, -0.5f},
                          {725.0f, 5.0f},   {-540.0f, -180.0f}};
    for (const Case& c : cases) EXPECT_EQ(VeltoMath::NormalizedAngle(c.angle), c.expected) << c.angle;
    EXPECT_EQ(VeltoMath::NormalizedAngles(glm::vec3(540.0f, 190.0f, -190.0f)), glm::vec3(180.0f, -170.0f, 170.0f));
    // 4 lies above pi, so one full turn comes off and leaves about -2.283; pi itself is the upper
    // end and stays.
    EXPECT_EQ(VeltoMath::NormalizedAngleRadians(4.0f), 4.0f - 6.2831855f);
    EXPECT_EQ(VeltoMath::NormalizedAngleRadians(-4.0f), -4.0f + 6.2831855f);
    EXPECT_EQ(VeltoMath::NormalizedAngleRadians(3.1415927f), 3.1415927f);
}

TEST_F(VeltoMathTest, AngleStepTakesTheShortWay) {
    float velocity = 0.0f;
    // 350 is first wrapped to -10, which leaves 20 degrees to go upwards instead of 340 downwards.
    const float first = VeltoMath::SmoothDampAngle(350.0f, 10.0f, velocity, 0.3f, 0.1f);
    EXPECT_EQ(first, -0x1.c63988p+2f);  // -7.097..., from -10 toward +10 through 0
    EXPECT_EQ(velocity, 0x1.6cbdd8p+5f);
    float angle = first;
    for (int i = 0; i < 100; ++i) {
        angle = VeltoMath::SmoothDampAngle(angle, 10.0f, velocity, 0.3f, 0.1f);
        EXPECT_GT(angle, -10.0f);
        EXPECT_LE(angle, 10.0f);
    }
    EXPECT_NEAR(angle, 10.0f, 1e-3f);

    // Even with no delta time the current angle comes back wrapped, 370 as 10, while the velocity
    // is left alone.
    float kept = 2.0f;
    EXPECT_EQ(VeltoMath::SmoothDampAngle(370.0f, 90.0f, kept, 0.3f, 0.0f), 10.0f);
    EXPECT_EQ(kept, 2.0f);
    float radians = 0.0f;
    const float r = VeltoMath::SmoothDampAngleRadians(6.0f, 0.5f, radians, 0.3f, 0.1f);
    EXPECT_GT(r, 6.0f - 6.2831855f);  // moving up from -0.283 toward 0.5
    EXPECT_LT(r, 0.5f);
}

TEST_F(VeltoMathTest, RandomRangeDrawsXYZInOrderFromTheEngineGenerator) {
    // Both halves start from the same seed, and each draw advances the generator. The three ranges
    // differ, so drawing the axes in another order would give another vector.
    Engine::Random::InitState(77);
    const float x = Engine::Random::Range(0.0f, 1.0f);
    const float y = Engine::Random::Range(10.0f, 20.0f);
    const float z = Engine::Random::Range(-5.0f, -4.0f);
    Engine::Random::InitState(77);
    EXPECT_EQ(VeltoMath::RandomRange(glm::vec3(0.0f, 10.0f, -5.0f), glm::vec3(1.0f, 20.0f, -4.0f)), glm::vec3(x, y, z));
    for (int i = 0; i < 100; ++i) {
        const glm::vec3 p = VeltoMath::RandomRange(glm::vec3(-1.0f), glm::vec3(1.0f));
        EXPECT_TRUE(glm::all(glm::lessThanEqual(glm::abs(p), glm::vec3(1.0f))));
    }
}

TEST_F(VeltoMathTest, RoundUpToNearest) {
    struct Case {
        std::int32_t number;
        std::int32_t step;
        std::int32_t expected;
    };
    // Multiples stay as they are, including 2147483644, the largest multiple of 4 in 32 bits.
    // Below zero, -5 gives 0 and -9 gives -4, which fits number + step - number % step with a
    // remainder cut towards zero: -9 + 4 + 1 = -4.
    const Case cases[] = {{10, 4, 12}, {12, 4, 12}, {0, 4, 0}, {-5, 4, 0}, {1, 1, 1}, {-9, 4, -4}, {2147483644, 4, 2147483644}};
    for (const Case& c : cases) EXPECT_EQ(VeltoMath::RoundUpToNearest(c.number, c.step), c.expected) << c.number << "," << c.step;
    EXPECT_THROW((void)VeltoMath::RoundUpToNearest(10, 0), ArgumentOutOfRangeError);
    EXPECT_THROW((void)VeltoMath::RoundUpToNearest(10, -4), ArgumentOutOfRangeError);
    // The next multiple of 4 would be 2147483648, one above the 32-bit maximum, so the call throws
    // instead of wrapping round.
    EXPECT_THROW((void)VeltoMath::RoundUpToNearest(2147483645, 4), std::overflow_error);
}

TEST_F(VeltoMathTest, RemapFollowsItsFormula) {
    // 5 lies outside the source range [1, 2] and is not clamped: 3 + 1 * 4 / 1 = 7.
    EXPECT_EQ(VeltoMath::Remap(1.0f, 2.0f, 3.0f, 4.0f, 5.0f), 3.0f + (4.0f - 3.0f) * (5.0f - 1.0f) / (2.0f - 1.0f));
    // Mapping 5 from [0, 10] onto [100, 200]: value order is (oldMin, oldMax, newMin, newMax, current).
    EXPECT_EQ(VeltoMath::Remap(0.0f, 10.0f, 100.0f, 200.0f, 5.0f), 150.0f);
}

TEST_F(VeltoMathTest, Ticks) {
    const auto at = [](int y, unsigned m, unsigned d) { return system_clock::time_point(sys_days(year{y} / m / d)); };
    // A tick is one second counted from the start of 2020: four years with one leap day are 1461
    // days, times 86400 gives 126230400. Dates before the start give 0 and dates past the 32-bit
    // maximum give that maximum.
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(at(2024, 1, 1)), 126230400u);
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(at(2020, 1, 1)), 0u);
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(at(2019, 12, 31)), 0u);
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(at(2160, 1, 1)), 4294967295u);
    const auto last = at(2156, 2, 7) + hours(6) + minutes(28) + seconds(15);
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(last), 4294967295u);
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(last - seconds(1)), 4294967294u);
    // A part of a second is dropped, not rounded, so 100 ns before midnight still belongs to the
    // tick before.
    EXPECT_EQ(VeltoMath::DateTimeUtcToVeltoTick(at(2024, 1, 1) - nanoseconds(100)), 126230399u);
    EXPECT_EQ(VeltoMath::VeltoTickToDateTimeUtc(126230400u), at(2024, 1, 1));
    EXPECT_EQ(VeltoMath::VeltoTickToDateTimeUtc(4294967295u), last);
}

TEST_F(VeltoMathTest, BoneSearchIsDepthFirstPreOrderAndSkipsTheRoot) {
    // The root carries the searched name itself, so a search that looked at its starting point
    // would return it at once.
    Engine::SceneObject& root = Engine::SceneObject::Create("Hand");
    Engine::SceneObject& first = Engine::SceneObject::Create("Arm", &root.GetTransform());
    Engine::SceneObject& deep = Engine::SceneObject::Create("Hand", &first.GetTransform());
    Engine::SceneObject& second = Engine::SceneObject::Create("Leg", &root.GetTransform());
    Engine::SceneObject::Create("Hand", &second.GetTransform());
    Engine::SceneObject& shallow = Engine::SceneObject::Create("Hand", &root.GetTransform());
    (void)shallow;

    Engine::Transform* bone = nullptr;
    ASSERT_TRUE(VeltoMath::TrySeekBone("Hand", root.GetTransform(), bone));
    EXPECT_EQ(bone, &deep.GetTransform());  // deeper in an earlier branch wins over a later, shallower one
    EXPECT_TRUE(VeltoMath::TrySeekBone("Leg", root.GetTransform(), bone));
    EXPECT_EQ(bone, &second.GetTransform());
    // Names are matched by case, and a failed search overwrites the bone found before with null,
    // so callers cannot keep an old result by accident.
    EXPECT_FALSE(VeltoMath::TrySeekBone("hand", root.GetTransform(), bone));
    EXPECT_EQ(bone, nullptr);
    // The start has no children, and the search does not climb to its parent "Arm".
    EXPECT_FALSE(VeltoMath::TrySeekBone("Arm", deep.GetTransform(), bone));
}

}  // namespace
}  // namespace GameCode::Core
