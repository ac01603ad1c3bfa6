#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <string>
#include <vector>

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

TEST_F(TransformTest, WorldMatrixEqualsTheFullProductOfParentAndLocalPoses) {
    Transform& a = SceneObject::Create("a").GetTransform();
    Transform& b = SceneObject::Create("b", &a).GetTransform();
    a.SetLocalPositionAndRotation({1.5f, -2, 7}, glm::normalize(glm::quat(0.3f, 0.5f, -0.2f, 0.8f)));
    a.SetLocalScale({2, 0.5f, 3});
    b.SetLocalPositionAndRotation({-0.25f, 4, 1.125f}, glm::normalize(glm::quat(0.9f, -0.1f, 0.4f, 0.2f)));
    b.SetLocalScale({1.5f, 1.5f, 0.75f});
    const auto full = [](const Transform& t) {
        return glm::translate(glm::mat4(1.0f), t.LocalPosition()) * glm::mat4_cast(t.LocalRotation()) *
               glm::scale(glm::mat4(1.0f), t.LocalScale());
    };
    const glm::mat4 expected = full(a) * full(b);
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(b.LocalToWorldMatrix()[column][row], expected[column][row]) << column << "," << row;
        }
    }
}

std::vector<std::string>& ParentNotes() {
    static std::vector<std::string> notes;
    return notes;
}

class AfterParentOnly : public Component {
public:
    void OnTransformParentChanged() override { ParentNotes().push_back(Name() + ".after"); }
};

class BeforeParentOnly : public Component {
public:
    void OnBeforeTransformParentChanged() override { ParentNotes().push_back(Name() + ".before"); }
};

TEST_F(TransformTest, ParentChangeReachesListenersAnywhereInTheMovedSubtree) {
    ParentNotes().clear();
    Transform& root = SceneObject::Create("root").GetTransform();
    Transform& middle = SceneObject::Create("middle", &root).GetTransform();
    SceneObject& leaf = SceneObject::Create("leaf", &middle);
    leaf.AddComponent<AfterParentOnly>();
    middle.Owner().AddComponent<BeforeParentOnly>();
    Transform& other = SceneObject::Create("other").GetTransform();
    root.SetParent(&other);
    EXPECT_EQ(ParentNotes(), (std::vector<std::string>{"middle.before", "leaf.after"}));
    ParentNotes().clear();
    Transform& quiet = SceneObject::Create("quiet").GetTransform();
    SceneObject::Create("quietChild", &quiet);
    quiet.SetParent(&leaf.GetTransform());  // a subtree without listeners: nobody is called
    EXPECT_EQ(ParentNotes(), (std::vector<std::string>{}));
}

}  // namespace
}  // namespace Engine
