/*
 * Checks how a trigger is placed relative to a group of answer transforms, or to the component's
 * own object when there are no answers. The tests build the component on an inactive holder, fill
 * in its fields and then activate the holder, which is the moment the trigger gets its pose.
 * Expected places are worked out by hand from the mean of the answers' positions and the product
 * of their partial rotations.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/EulerAngles.h"
#include "engine/core/SceneObject.h"
#include "src/core/scene/VeltoQuestionFix.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class VeltoQuestionFixTest : public Engine::Testing::EngineFixture {};

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(VeltoQuestionFixTest, CachedOffsetRestoresTheTriggerAndFollowsTheAnswers) {
    Engine::Transform& a = Engine::SceneObject::Create("a").GetTransform();
    Engine::Transform& b = Engine::SceneObject::Create("b").GetTransform();
    // With two answers each contributes half its turn: 40 / 2 + 80 / 2 gives the yaw of 60
    // expected below, around the mean position (2, 0, 0).
    a.SetPositionAndRotation({0, 0, 0}, Engine::EulerToQuaternion({0, 40, 0}));
    b.SetPositionAndRotation({4, 0, 0}, Engine::EulerToQuaternion({0, 80, 0}));
    Engine::Transform& trigger = Engine::SceneObject::Create("trigger").GetTransform();
    trigger.SetPositionAndRotation({2, 1, 3}, Engine::EulerToQuaternion({0, 10, 0}));
    Engine::SceneObject& holder = Engine::SceneObject::Create("question");
    // Inactive while the component is added, so that activation comes after the fields are set.
    holder.SetActive(false);
    auto& fix = holder.AddComponent<VeltoQuestionFix>();
    fix.answers = {&a, &b};
    fix.botTrigger = &trigger;
    fix.CacheOffset();
    // A quaternion and its negation are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(std::abs(glm::dot(fix.AnswersLocation().second, Engine::EulerToQuaternion({0, 60, 0}))), 1.0f, 1e-5f);

    // Moved far away first, so that the old pose can only come back from the cached offset.
    trigger.SetPositionAndRotation({50, 50, 50}, glm::quat(1, 0, 0, 0));
    holder.SetActive(true);
    ExpectNear(trigger.Position(), {2, 1, 3});
    EXPECT_NEAR(std::abs(glm::dot(trigger.Rotation(), Engine::EulerToQuaternion({0, 10, 0}))), 1.0f, 1e-5f);

    // Both answers move 10 along x: the trigger moves with them.
    a.SetPosition({10, 0, 0});
    b.SetPosition({14, 0, 0});
    // The trigger is placed on activation, so the holder must go through a second one to pick up
    // the new mean (12, 0, 0).
    holder.SetActive(false);
    holder.SetActive(true);
    ExpectNear(trigger.Position(), {12, 1, 3});
}

TEST_F(VeltoQuestionFixTest, WithoutAnswersTheTriggerIsPlacedRelativeToItsOwnObject) {
    Engine::SceneObject& holder = Engine::SceneObject::Create("question");
    holder.SetActive(false);
    holder.GetTransform().SetPositionAndRotation({5, 0, 0}, Engine::EulerToQuaternion({0, 90, 0}));
    Engine::Transform& trigger = Engine::SceneObject::Create("trigger").GetTransform();
    auto& fix = holder.AddComponent<VeltoQuestionFix>();
    fix.botTrigger = &trigger;
    // The holder's yaw of 90 turns (0, 0, 2) into (2, 0, 0), and adding its position (5, 0, 0)
    // gives (7, 0, 0).
    fix.offsetPosition = {0, 0, 2};
    holder.SetActive(true);
    ExpectNear(trigger.Position(), {7, 0, 0});
}

// The answers' rotation multiplies the answers' part-rotations on the right in list order, so
// turns about different axes give different places for the two orders.
TEST_F(VeltoQuestionFixTest, AnswerRotationsMultiplyInListOrder) {
    // Half of each 90 degree turn is 45 degrees, whose sine and cosine are both h.
    const float h = std::sqrt(0.5f);
    const glm::quat aboutX = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
    const glm::quat aboutY = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    struct Row {
        const char* name;
        glm::quat first;
        glm::quat second;
        glm::vec3 triggerAt;  // the answers' mean (2, 0, 0) plus the rotation applied to (0, 0, 1)
    };
    // First row: 45 about y takes (0, 0, 1) to (h, 0, h), then 45 about x takes that to (h, -0.5,
    // 0.5).
    const Row rows[] = {
        {"about x, then y", aboutX, aboutY, {2 + h, -0.5f, 0.5f}},
        {"about y, then x", aboutY, aboutX, {2.5f, -h, 0.5f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Engine::Transform& a = Engine::SceneObject::Create("a").GetTransform();
        Engine::Transform& b = Engine::SceneObject::Create("b").GetTransform();
        a.SetPositionAndRotation({0, 0, 0}, row.first);
        b.SetPositionAndRotation({4, 0, 0}, row.second);
        Engine::Transform& trigger = Engine::SceneObject::Create("trigger").GetTransform();
        Engine::SceneObject& holder = Engine::SceneObject::Create("question");
        holder.SetActive(false);
        auto& fix = holder.AddComponent<VeltoQuestionFix>();
        fix.answers = {&a, &b};
        fix.botTrigger = &trigger;
        fix.offsetPosition = {0, 0, 1};
        holder.SetActive(true);
        ExpectNear(trigger.Position(), row.triggerAt);
    }
}

}  // namespace
}  // namespace GameCode::Core
