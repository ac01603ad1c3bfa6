/*
 * Builds a line renderer from registry data, resizes it, and checks that bad indices and a
 * negative count throw different exception types.
 */
#include <gtest/gtest.h>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/render/LineRenderer.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

class LineRendererTest : public Testing::EngineFixture {};

TEST_F(LineRendererTest, KeepsItsPointsAndRefusesIndicesOutsideTheLine) {
    SceneObject& object = SceneObject::Create("line");
    auto& line = static_cast<LineRenderer&>(ComponentRegistry::Add(object, "LineRenderer", {{"positions", {{1, 2, 3}}}}));
    EXPECT_EQ(line.GetPosition(0), glm::vec3(1, 2, 3));
    // Growing from one point to two must keep point 0. Valid indices are then 0 and 1, which makes
    // 2 the first one refused below.
    line.SetPositionCount(2);
    line.SetPosition(1, {4, 5, 6});
    EXPECT_EQ(line.Positions(), (std::vector<glm::vec3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_THROW(line.SetPosition(2, {}), std::out_of_range);
    EXPECT_THROW(line.GetPosition(-1), std::out_of_range);
    EXPECT_THROW(line.SetPositionCount(-1), std::invalid_argument);
}

}  // namespace
}  // namespace Engine
