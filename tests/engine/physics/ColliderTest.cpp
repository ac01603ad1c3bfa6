/*
 * Checks what colliders share apart from their geometry: finding the network object they belong
 * to, refusing bad shape values, staying out of queries when their transform is broken, and being
 * built from JSON data. Bad values must throw std::invalid_argument and leave the state from
 * before the call, whether they come through a setter or through the registry. A broken transform
 * does not throw; the collider is skipped by raycasts and overlaps instead.
 */
#include "engine/physics/Collider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/net/NetworkObject.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsComponentTypes.h"
#include "engine/physics/SphereCollider.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

// Comparisons with NaN are false, so a plain "less than zero" check would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class ColliderTest : public Testing::EngineFixture {};

// The tree is player > body > mount > saddle, with network objects on player and mount. The search
// starts at the collider's own object and goes up through its parents.
TEST_F(ColliderTest, NearestNetworkedObjectAtOrAbove) {
    SceneObject& player = SceneObject::Create("player");
    auto& playerNet = player.AddComponent<Net::NetworkObject>();
    SceneObject& body = SceneObject::Create("body", &player.GetTransform());
    auto& bodyCollider = body.AddComponent<CapsuleCollider>();
    SceneObject& mount = SceneObject::Create("mount", &body.GetTransform());
    auto& mountNet = mount.AddComponent<Net::NetworkObject>();
    mountNet.SetEnabled(false);  // disabled ones count too
    auto& saddle = SceneObject::Create("saddle", &mount.GetTransform()).AddComponent<BoxCollider>();
    auto& onPlayer = player.AddComponent<SphereCollider>();
    auto& loose = SceneObject::Create("rock").AddComponent<SphereCollider>();

    // The mount is nearer in the tree but lies below the body, so it does not count.
    EXPECT_EQ(bodyCollider.NearestNetworkObject(), &playerNet);
    // The nearest one wins even though it is disabled; the search does not go on to the player.
    EXPECT_EQ(saddle.NearestNetworkObject(), &mountNet);
    // The collider's own object is included in the search.
    EXPECT_EQ(onPlayer.NearestNetworkObject(), &playerNet);
    EXPECT_EQ(loose.NearestNetworkObject(), nullptr);
}

TEST_F(ColliderTest, BadShapeValuesAreRefusedAndLeaveTheShape) {
    auto& ball = SceneObject::Create("ball").AddComponent<SphereCollider>();
    auto& box = SceneObject::Create("box").AddComponent<BoxCollider>();
    auto& capsule = SceneObject::Create("capsule").AddComponent<CapsuleCollider>();
    // Wrapped in lambdas so that each call runs inside its own EXPECT_THROW; the printed index
    // tells which one failed.
    const std::vector<std::function<void()>> bad = {
        [&] { ball.SetRadius(-0.1f); },
        [&] { ball.SetRadius(kNaN); },
        [&] { box.SetSize({1, -1, 1}); },
        [&] { box.SetSize({1, 1, std::numeric_limits<float>::infinity()}); },
        [&] { capsule.SetHeight(kNaN); },
        [&] { capsule.SetRadius(-1); },
        [&] { box.SetCenter({0, kNaN, 0}); },
    };
    for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(bad[i](), std::invalid_argument) << i;
    EXPECT_EQ(ball.Radius(), SphereCollider::kDefaultRadius);
    // One bad component refuses the whole vector: after {1, -1, 1} no part of the old size has
    // changed.
    EXPECT_EQ(box.Size(), glm::vec3(1.0f));
    EXPECT_EQ(capsule.Height(), CapsuleCollider::kDefaultHeight);
    EXPECT_EQ(box.Center(), glm::vec3(0.0f));
}

TEST_F(ColliderTest, ColliderOnABrokenTransformIsLeftOutOfQueries) {
    SceneObject& broken = SceneObject::Create("broken");
    broken.GetTransform().SetPosition({kNaN, 0, 0});
    broken.AddComponent<SphereCollider>();
    SceneObject::Create("fine").AddComponent<SphereCollider>();
    RaycastHit hit;
    // The ray starts 5 in front of the origin, where the intact sphere sits, and must hit it
    // despite the broken one.
    ASSERT_TRUE(Physics::Raycast({0, 0, -5}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider->Name(), "fine");
    // A radius of 100 would take in everything near the origin, so a count of 1 shows that the
    // broken collider was left out.
    EXPECT_EQ(Physics::OverlapSphere({0, 0, 0}, 100.0f).size(), 1u);
}

TEST_F(ColliderTest, DataTemplatesBuildColliders) {
    // Makes the type names known to the registry; the Add calls below depend on it.
    RegisterPhysicsComponentTypes();
    SceneObject& object = SceneObject::Create("built");
    auto& box = static_cast<BoxCollider&>(ComponentRegistry::Add(
        object, "BoxCollider", {{"size", {1, 2, 3}}, {"center", {0, 1, 0}}, {"isTrigger", true}}));
    EXPECT_EQ(box.Size(), glm::vec3(1, 2, 3));
    EXPECT_EQ(box.Center(), glm::vec3(0, 1, 0));
    EXPECT_TRUE(box.isTrigger);
    auto& capsule = static_cast<CapsuleCollider&>(
        ComponentRegistry::Add(object, "CapsuleCollider", {{"radius", 0.25}, {"height", 3}, {"direction", 2}}));
    EXPECT_EQ(capsule.Radius(), 0.25f);
    EXPECT_EQ(capsule.Height(), 3.0f);
    // The number 2 in the data selects the Z axis.
    EXPECT_EQ(capsule.Direction(), CapsuleCollider::Axis::Z);
    auto& ball = static_cast<SphereCollider&>(ComponentRegistry::Add(object, "SphereCollider", {{"radius", 2}}));
    EXPECT_EQ(ball.Radius(), 2.0f);

    // Taken after the valid additions, so the last check shows that a failed Add does not leave a
    // half-configured component on the object.
    const std::size_t before = object.ComponentCount();
    // One case for each kind of mistake: an axis number just past Z, a negative radius, a vector
    // with two numbers instead of three, and text where a vector belongs.
    const std::vector<std::pair<const char*, nlohmann::json>> bad = {
        {"CapsuleCollider", {{"direction", 3}}},
        {"SphereCollider", {{"radius", -1}}},
        {"BoxCollider", {{"size", {1, 2}}}},
        {"BoxCollider", {{"center", "up"}}},
    };
    for (const auto& [type, fields] : bad) {
        EXPECT_THROW(ComponentRegistry::Add(object, type, fields), std::invalid_argument) << type << fields;
    }
    EXPECT_EQ(object.ComponentCount(), before);
}

}  // namespace
}  // namespace Engine
