/*
 * Checks that one rectangle takes over the size, local scale and world position of another when a
 * frame is stepped. The target is changed after the component is wired, so the values must be read
 * during the frame.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "src/core/scene/VeltoRectProjection.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class VeltoRectProjectionTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoRectProjectionTest, CopiesScaleSizeAndWorldPositionEachFrame) {
    auto& mine = Engine::SceneObject::Create("shadow").AddComponent<Engine::UI::RectTransform>();
    auto& target = Engine::SceneObject::Create("original").AddComponent<Engine::UI::RectTransform>();
    auto& projection = Engine::SceneObject::Create("projection").AddComponent<VeltoRectProjection>();
    projection.rectMine = &mine;
    projection.rectTarget = &target;
    target.SetSize({30, 40});
    target.GetTransform().SetLocalScale({2, 2, 1});
    target.GetTransform().SetPosition({7, 8, 0});
    StepFrames(1);
    // Exact equality is fair for all three checks, as the values are copied and not computed.
    EXPECT_EQ(mine.Size(), glm::vec2(30, 40));
    EXPECT_EQ(mine.GetTransform().LocalScale(), glm::vec3(2, 2, 1));
    EXPECT_EQ(mine.GetTransform().Position(), glm::vec3(7, 8, 0));
}

}  // namespace
}  // namespace GameCode::Core
