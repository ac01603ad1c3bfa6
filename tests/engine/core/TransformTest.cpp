#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

constexpr float kEpsilon = 1e-4f;

void ExpectNear(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, kEpsilon);
    EXPECT_NEAR(actual.y, expected.y, kEpsilon);
    EXPECT_NEAR(actual.z, expected.z, kEpsilon);
}

class TransformTest : public Testing::EngineFixture {};

TEST_F(TransformTest, WorldPoseIsKeptOrLocalPoseIsKeptOnReparent) {
    SceneObject& parent = SceneObject::Create("parent");
    Transform& p = parent.GetTransform();
    p.SetLocalPosition({10, 0, 0});
    p.SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    p.SetLocalScale({2, 2, 2});

    for (bool keepWorld : {true, false}) {
        SCOPED_TRACE(keepWorld ? "world stays" : "local stays");
        Transform& t = SceneObject::Create("t").GetTransform();
        t.SetLocalPosition({1, 2, 3});
        t.SetParent(&p, keepWorld);
        if (keepWorld) {
            ExpectNear(t.Position(), {1, 2, 3});
        } else {
            ExpectNear(t.LocalPosition(), {1, 2, 3});
            ExpectNear(t.Position(), {10 + 2 * 3, 4, -2});  // rotate 90 about y: (x,z) -> (z,-x)
        }
        const glm::vec3 world = t.Position();
        t.SetParent(nullptr, true);
        ExpectNear(t.Position(), world);
        ExpectNear(t.LocalPosition(), world);
    }
}

TEST_F(TransformTest, MovingAParentMovesDescendantsEagerly) {
    Transform& a = SceneObject::Create("a").GetTransform();
    Transform& b = SceneObject::Create("b", &a).GetTransform();
    Transform& c = SceneObject::Create("c", &b).GetTransform();
    b.SetLocalPosition({0, 1, 0});
    c.SetLocalPosition({0, 0, 1});
    a.SetPosition({5, 5, 5});
    ExpectNear(c.Position(), {5, 6, 6});
    ExpectNear(c.InverseTransformPoint(c.TransformPoint({1, 2, 3})), {1, 2, 3});
    ExpectNear(glm::vec3(c.WorldToLocalMatrix() * glm::vec4(c.Position(), 1)), {0, 0, 0});
    EXPECT_EQ(a.Find("b/c"), &c);
    EXPECT_EQ(a.Find("c"), nullptr);
    EXPECT_THROW(a.SetParent(&c), InvalidOperation);
}

}  // namespace
}  // namespace Engine
