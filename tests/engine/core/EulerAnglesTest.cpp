/*
 * Checks the conversion between Euler angles in degrees and quaternions in both directions. The
 * turning order is compared with a product of single-axis turns, and the way back must give angles
 * from 0 up to 360. Where several angle triples mean one rotation, the rotations are compared
 * instead.
 */
#include <gtest/gtest.h>

#include "engine/core/EulerAngles.h"

namespace Engine {
namespace {

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(EulerAnglesTest, AppliesZThenXThenY) {
    const glm::vec3 angles{30, 40, 50};
    // The rightmost factor turns a vector first, so this product reads z, x, y from right to left.
    const glm::quat expected = glm::angleAxis(glm::radians(40.0f), glm::vec3(0, 1, 0)) *
                               glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0)) *
                               glm::angleAxis(glm::radians(50.0f), glm::vec3(0, 0, 1));
    const glm::quat q = EulerToQuaternion(angles);
    // A quaternion and its negative are the same rotation, so only the size of the dot product
    // counts.
    EXPECT_NEAR(std::abs(glm::dot(q, expected)), 1.0f, 1e-6f);
    // Turning +X by z = 90 gives +Y; then x = 90 turns +Y into +Z; then y = 90 turns +Z into +X.
    ExpectNear(EulerToQuaternion({90, 90, 90}) * glm::vec3(1, 0, 0), {1, 0, 0});
    ExpectNear(EulerToQuaternion({0, 90, 0}) * glm::vec3(0, 0, 1), {1, 0, 0});
}

TEST(EulerAnglesTest, RoundTripsIntoZeroTo360) {
    struct Row {
        glm::vec3 in;
        glm::vec3 out;
    };
    // Negative angles gain a full turn (-10 becomes 350) and larger ones lose it (370 becomes 10).
    for (const Row& row : {Row{{10, 20, 30}, {10, 20, 30}}, Row{{-10, -20, -30}, {350, 340, 330}},
                           Row{{0, 370, 0}, {0, 10, 0}}, Row{{45, 180, 90}, {45, 180, 90}}}) {
        ExpectNear(QuaternionToEuler(EulerToQuaternion(row.in)), row.out);
    }
    // With x at 90, y and z turn about the same axis and cannot be told apart, so only x and the
    // resulting rotation are checked.
    const glm::vec3 locked = QuaternionToEuler(EulerToQuaternion({90, 30, 0}));
    EXPECT_NEAR(locked.x, 90.0f, 1e-2f);
    EXPECT_NEAR(glm::dot(EulerToQuaternion(locked), EulerToQuaternion({90, 30, 0})), 1.0f, 1e-4f);
}

}  // namespace
}  // namespace Engine
