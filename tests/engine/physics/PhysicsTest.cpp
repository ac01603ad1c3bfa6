/*
 * Checks raycasts and sphere overlaps against a small fixed scene whose distances can be worked
 * out by hand. Two tables cover geometry, reach, layer masks, triggers and malformed input, and
 * other tests cover ties and result order. The rest concern time: queries read a snapshot of the
 * colliders, which picks up moves at a new frame or at SyncTransforms, while disabling or
 * destroying a collider shows at once. The trigger setting is shared by all queries, so the
 * fixture sets it before each test and restores it afterwards.
 */
#include "engine/physics/Physics.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/SceneObject.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/PhysicsScene.h"
#include "engine/physics/SphereCollider.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kSphereLayer = 3;

// A box (layer 0, x scale 2) ahead on +z, a sphere on layer 3 to its right, a trigger capsule
// to its left.
class PhysicsTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Physics::SetQueriesHitTriggers(true);
        SceneObject& box = SceneObject::Create("box");
        box.GetTransform().SetPosition({0, 0, 5});
        // The scale multiplies the collider size, so the box is 2 * 2 = 4 wide on x and 2 on y and
        // z. It spans x -2 to 2 and z 4 to 6, which both tables rely on.
        box.GetTransform().SetLocalScale({2, 1, 1});
        box.AddComponent<BoxCollider>().SetSize({2, 2, 2});
        SceneObject& sphere = SceneObject::Create("sphere");
        sphere.SetLayer(kSphereLayer);
        sphere.GetTransform().SetPosition({5, 0, 5});
        sphere.AddComponent<SphereCollider>().SetRadius(1.0f);
        SceneObject& capsule = SceneObject::Create("capsule");
        capsule.GetTransform().SetPosition({-5, 0, 5});
        auto& body = capsule.AddComponent<CapsuleCollider>();
        body.SetRadius(0.5f);
        // The height includes both caps: with radius 0.5 the capsule spans y -1 to 1, and its caps
        // are centred at y -0.5 and 0.5.
        body.SetHeight(2.0f);
        body.isTrigger = true;
    }
    void TearDown() override {
        Physics::SetQueriesHitTriggers(true);
        EngineFixture::TearDown();
    }

    static std::string NameOf(const RaycastHit& hit) { return hit.collider ? hit.collider->Name() : "none"; }
};

TEST_F(PhysicsTest, RaycastTable) {
    struct Row {
        const char* name;
        glm::vec3 origin;
        glm::vec3 direction;
        float distance;
        std::int32_t mask;
        QueryTriggerInteraction triggers;
        bool globalTriggers;
        std::string collider;
        float hitDistance;
        glm::vec3 normal;
    };
    const auto global = QueryTriggerInteraction::UseGlobal;
    const auto all = Physics::kAllLayers;
    // Distances run to the near surface: z = 4 for box and sphere, 5 - 0.5 = 4.5 for the capsule,
    // whose top at y = 1 is 9 below a ray from y = 10. Reach is inclusive, so 4 hits where 3.99
    // misses. A ray starting inside reports distance 0 and a normal opposite to its direction.
    // Zero or non-finite directions, NaN origins and NaN or negative distances are plain misses,
    // whereas an infinite distance is valid.
    const std::vector<Row> rows = {
        {"box front face", {0, 0, 0}, {0, 0, 1}, 100, all, global, true, "box", 4, {0, 0, -1}},
        {"direction of any length", {0, 0, 0}, {0, 0, 7}, 100, all, global, true, "box", 4, {0, 0, -1}},
        {"infinite reach", {0, 0, 0}, {0, 0, 1}, kInf, all, global, true, "box", 4, {0, 0, -1}},
        {"scaled box side", {-4, 0, 5}, {1, 0, 0}, 100, all, global, true, "box", 2, {-1, 0, 0}},
        {"reach ends short", {0, 0, 0}, {0, 0, 1}, 3.99f, all, global, true, "none", 0, {0, 0, 0}},
        {"reach ends on the face", {0, 0, 0}, {0, 0, 1}, 4, all, global, true, "box", 4, {0, 0, -1}},
        {"starts inside", {0, 0.5f, 5}, {0, 0, 1}, 100, all, global, true, "box", 0, {0, 0, -1}},
        {"starts inside, zero reach", {0, 0, 5}, {1, 0, 0}, 0, all, global, true, "box", 0, {-1, 0, 0}},
        {"pointing away", {0, 0, 0}, {0, 0, -1}, 100, all, global, true, "none", 0, {0, 0, 0}},
        {"mask without the box's layer", {0, 0, 0}, {0, 0, 1}, 100, 1 << kSphereLayer, global, true, "none", 0, {}},
        {"sphere on its layer", {5, 0, 0}, {0, 0, 1}, 100, 1 << kSphereLayer, global, true, "sphere", 4, {0, 0, -1}},
        {"sphere masked out", {5, 0, 0}, {0, 0, 1}, 100, 1, global, true, "none", 0, {0, 0, 0}},
        {"trigger with the global setting on", {-5, 0, 0}, {0, 0, 1}, 100, all, global, true, "capsule", 4.5f, {0, 0, -1}},
        {"trigger with the global setting off", {-5, 0, 0}, {0, 0, 1}, 100, all, global, false, "none", 0, {}},
        {"trigger ignored", {-5, 0, 0}, {0, 0, 1}, 100, all, QueryTriggerInteraction::Ignore, true, "none", 0, {}},
        {"trigger collided", {-5, 0, 0}, {0, 0, 1}, 100, all, QueryTriggerInteraction::Collide, false, "capsule", 4.5f,
         {0, 0, -1}},
        {"capsule cap", {-5, 10, 5}, {0, -1, 0}, 100, all, global, true, "capsule", 9, {0, 1, 0}},
        {"all-zero command", {0, 0, 0}, {0, 0, 0}, 0, 0, global, true, "none", 0, {0, 0, 0}},
        {"zero direction", {0, 0, 0}, {0, 0, 0}, 100, all, global, true, "none", 0, {0, 0, 0}},
        {"NaN direction", {0, 0, 0}, {0, kNaN, 1}, 100, all, global, true, "none", 0, {0, 0, 0}},
        {"NaN distance", {0, 0, 0}, {0, 0, 1}, kNaN, all, global, true, "none", 0, {0, 0, 0}},
        {"negative distance", {0, 0, 0}, {0, 0, 1}, -1, all, global, true, "none", 0, {0, 0, 0}},
        {"NaN origin", {kNaN, 0, 0}, {0, 0, 1}, 100, all, global, true, "none", 0, {0, 0, 0}},
        {"infinite direction", {0, 0, 0}, {0, 0, kInf}, 100, all, global, true, "none", 0, {0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set per row because only UseGlobal follows it: Collide hits the capsule with the setting
        // off, and Ignore misses it with the setting on.
        Physics::SetQueriesHitTriggers(row.globalTriggers);
        RaycastHit hit;
        hit.distance = 123.0f;  // a miss must empty it
        const bool found = Physics::Raycast(row.origin, row.direction, hit, row.distance, row.mask, row.triggers);
        EXPECT_EQ(NameOf(hit), row.collider);
        EXPECT_EQ(found, row.collider != "none");
        // Miss rows stop here: their normals are filler, and normalising the zero direction that
        // some of them have would give NaN below.
        if (!found) {
            EXPECT_EQ(hit.distance, 0.0f);
            continue;
        }
        EXPECT_NEAR(hit.distance, row.hitDistance, 1e-5f);
        EXPECT_NEAR(glm::length(hit.normal - row.normal), 0.0f, 1e-5f);
        // The distance is in world units whatever the direction's length, so the direction is
        // normalised first: {0, 0, 7} with distance 4 gives z = 4, not 28.
        const glm::vec3 expectedPoint = row.origin + glm::normalize(row.direction) * row.hitDistance;
        EXPECT_NEAR(glm::length(hit.point - expectedPoint), 0.0f, 1e-4f);
    }
}

TEST_F(PhysicsTest, RotatedBoxIsHitOnItsTurnedFace) {
    SceneObject& turned = SceneObject::Create("turned");
    turned.GetTransform().SetPosition({0, 20, 0});
    // The quarter turn lays the 4-long side along z, so the near face is at z = -2, 8 from the
    // ray's start. Ignoring the rotation would give z = -0.5 and a distance of 9.5.
    turned.GetTransform().SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    turned.AddComponent<BoxCollider>().SetSize({4, 1, 1});  // long along world z once turned
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 20, -10}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider->Name(), "turned");
    EXPECT_NEAR(hit.distance, 8.0f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1.0f, 1e-5f);
}

TEST_F(PhysicsTest, EqualDistancesGoToTheColliderCreatedFirst) {
    // Both spheres share one place and the default size, so each ray meets them at equal distance
    // and only creation order can decide between them.
    for (const char* name : {"first", "second"}) {
        SceneObject& twin = SceneObject::Create(name);
        twin.GetTransform().SetPosition({0, 50, 0});
        twin.AddComponent<SphereCollider>();
    }
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 40, 0}, {0, 1, 0}, hit));
    EXPECT_EQ(hit.collider->Name(), "first");
    ASSERT_TRUE(Physics::Raycast({0, 50, 0}, {0, 1, 0}, hit));  // inside both
    EXPECT_EQ(hit.collider->Name(), "first");
}

TEST_F(PhysicsTest, OverlapSphereTable) {
    struct Row {
        const char* name;
        glm::vec3 centre;
        float radius;
        std::int32_t mask;
        QueryTriggerInteraction triggers;
        std::vector<std::string> expected;
    };
    const auto global = QueryTriggerInteraction::UseGlobal;
    // Touching counts as overlap: radius 1 at x = -3 reaches exactly the box's side at -2, while
    // from -3.01 it stops at -2.01 and misses. The sphere's surface is at 5 + 1 = 6, which 7 - 1
    // meets. A zero radius tests a point: y = 0.9 is 0.4 from the upper cap's centre, within its
    // 0.5 radius.
    const std::vector<Row> rows = {
        {"everything, in creation order", {0, 0, 5}, 10, Physics::kAllLayers, global, {"box", "sphere", "capsule"}},
        {"triggers ignored", {0, 0, 5}, 10, Physics::kAllLayers, QueryTriggerInteraction::Ignore, {"box", "sphere"}},
        {"one layer", {0, 0, 5}, 10, 1 << kSphereLayer, global, {"sphere"}},
        {"no layer", {0, 0, 5}, 10, 0, global, {}},
        {"touching the box's scaled side exactly", {-3, 0, 5}, 1, Physics::kAllLayers, global, {"box"}},
        {"just off the box", {-3.01f, 0, 5}, 1, Physics::kAllLayers, global, {}},
        {"touching the sphere exactly", {7, 0, 5}, 1, Physics::kAllLayers, global, {"sphere"}},
        {"zero radius inside the capsule", {-5, 0.9f, 5}, 0, Physics::kAllLayers, global, {"capsule"}},
        {"nothing near", {100, 100, 100}, 5, Physics::kAllLayers, global, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> names;
        for (const Ref<Collider>& collider : Physics::OverlapSphere(row.centre, row.radius, row.mask, row.triggers)) {
            names.push_back(collider->Name());
        }
        EXPECT_EQ(names, row.expected);
    }
}

TEST_F(PhysicsTest, OverlapOrderIsCreationOrderWhateverThePositions) {
    // Created far to near, in a ring, so that neither distance nor tree layout gives this order.
    std::vector<std::string> created;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "ring" + std::to_string(i);
        SceneObject& object = SceneObject::Create(name);
        // As 7 and 40 share no factor, i * 7 % 40 visits each of the 40 slots once, in jumps: 0,
        // 7, 14, 21, 28, 35, 2. A slot is about a fortieth of a turn.
        const float angle = static_cast<float>((i * 7) % 40) * 0.157f;
        // Runs from 30 down to 10.5, so the whole ring lies within the query radius of 40, while
        // the fixture's own colliders are more than 90 away.
        const float radius = 30.0f - static_cast<float>(i) * 0.5f;
        object.GetTransform().SetPosition({100 + radius * std::cos(angle), 0, radius * std::sin(angle)});
        object.AddComponent<SphereCollider>();
        created.push_back(name);
    }
    std::vector<std::string> names;
    for (const Ref<Collider>& c : Physics::OverlapSphere({100, 0, 0}, 40.0f)) names.push_back(c->Name());
    EXPECT_EQ(names, created);

    std::array<Ref<Collider>, 5> few;
    // The array has room for 5 of the 40 overlaps. The call returns the number written and must
    // keep the earliest created ones, not the first five it comes upon.
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({100, 0, 0}, 40.0f, few), 5u);
    EXPECT_EQ(few[0]->Name(), "ring0");
    EXPECT_EQ(few[4]->Name(), "ring4");
}

// Unlike a raycast, which treats bad input as a miss, an overlap throws for a negative, NaN or
// infinite radius and for a NaN centre. A radius of zero stays valid.
TEST_F(PhysicsTest, BadOverlapInputIsRefused) {
    EXPECT_THROW(Physics::OverlapSphere({0, 0, 0}, -1.0f), std::invalid_argument);
    EXPECT_THROW(Physics::OverlapSphere({0, 0, 0}, kNaN), std::invalid_argument);
    EXPECT_THROW(Physics::OverlapSphere({kNaN, 0, 0}, 1.0f), std::invalid_argument);
    EXPECT_THROW(Physics::OverlapSphere({0, 0, 0}, kInf), std::invalid_argument);
}

TEST_F(PhysicsTest, QueriesSeeMovesAtTheNextSyncPoint) {
    RaycastHit hit;
    // This query fixes the frame's view of the colliders. Without it, the query after the move
    // could be the first of the frame and already see the new position.
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    SceneObject* box = SceneObject::Find("box");
    box->GetTransform().SetPosition({0, 0, 10});
    // Same frame, no sync: the colliders are as the first query of the frame saw them.
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
    Physics::SyncTransforms();
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 9.0f, 1e-5f);

    box->GetTransform().SetPosition({0, 0, 20});
    StepFrames(1);
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_NEAR(hit.distance, 19.0f, 1e-5f);
}

// Nothing changed: the next frame's first query keeps the snapshot instead of rebuilding it.
TEST_F(PhysicsTest, UnchangedCollidersKeepTheirSnapshot) {
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    // Snapshots are compared by address below, so equality means that the same object was kept,
    // not that an equal one was built.
    const auto first = PhysicsScene::Get().ForQuery();
    StepFrames(3);
    Physics::SyncTransforms();
    SceneObject::Create("no collider").GetTransform().SetPosition({0, 0, 1});
    StepFrames(1);
    EXPECT_EQ(PhysicsScene::Get().ForQuery().get(), first.get());
    SceneObject::Find("sphere")->GetTransform().SetPosition({5, 0, 6});
    StepFrames(1);
    EXPECT_NE(PhysicsScene::Get().ForQuery().get(), first.get());
}

// Each change to a collider (or to what places it) is seen at the next frame, one lane each.
TEST_F(PhysicsTest, EveryKindOfChangeIsSeenAtTheNextFrame) {
    // Each lane is a chain of three objects: grand at the origin, holder 2 further along z and the
    // box 3 further still. The box is thus centred at z = 5 with half-depth 1, and its face is at
    // distance 4 before the change.
    struct Lane {
        Transform* grand;
        Transform* holder;
        BoxCollider* box;
        glm::vec3 origin;
    };
    struct Row {
        const char* name;
        void (*change)(Lane&);
        float distance;  // negative: a miss
    };
    // Moving the holder to 3 centres the box at 6, face at 5. Doubling z at the top gives centre
    // 10 and half-depth 2, so 8. Re-parenting with false keeps the local position 3, so the face
    // is at 2. A depth of 6 gives 5 - 3 = 2. The layer row misses through the query's mask, the
    // trigger row through the global setting turned off below.
    const Row rows[] = {
        {"moved", [](Lane& l) { l.box->GetTransform().SetPosition(l.origin + glm::vec3(0, 0, 10)); }, 9.0f},
        {"parent moved", [](Lane& l) { l.holder->SetLocalPosition({0, 0, 3}); }, 5.0f},
        {"grandparent scaled", [](Lane& l) { l.grand->SetLocalScale({1, 1, 2}); }, 8.0f},
        {"re-parented", [](Lane& l) { l.box->GetTransform().SetParent(l.grand, false); }, 4.0f - 2.0f},
        {"layer", [](Lane& l) { l.box->Owner().SetLayer(kSphereLayer); }, -1.0f},
        {"trigger", [](Lane& l) { l.box->isTrigger = true; }, -1.0f},
        {"reshaped", [](Lane& l) { l.box->SetSize({2, 2, 6}); }, 2.0f},
        {"disabled", [](Lane& l) { l.box->SetEnabled(false); }, -1.0f},
    };
    Physics::SetQueriesHitTriggers(false);
    std::vector<Lane> lanes;
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        const glm::vec3 origin(100.0f * float(k + 1), 0, 0);
        Transform& grand = SceneObject::Create("grand").GetTransform();
        grand.SetPosition(origin);
        Transform& holder = SceneObject::Create("holder", &grand).GetTransform();
        holder.SetLocalPosition({0, 0, 2});
        SceneObject& box = SceneObject::Create("lane box", &holder);
        box.GetTransform().SetLocalPosition({0, 0, 3});
        auto& collider = box.AddComponent<BoxCollider>();
        collider.SetSize({2, 2, 2});
        lanes.push_back({&grand, &holder, &collider, origin});
    }
    StepFrames(1);
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].name);
        RaycastHit hit;
        const int mask = 1 << 0;
        ASSERT_TRUE(Physics::Raycast(lanes[k].origin, {0, 0, 1}, hit, kInf, mask));
        EXPECT_NEAR(hit.distance, 4.0f, 1e-5f);
        rows[k].change(lanes[k]);
        StepFrames(1);
        const bool hits = Physics::Raycast(lanes[k].origin, {0, 0, 1}, hit, kInf, mask);
        EXPECT_EQ(hits, rows[k].distance >= 0.0f);
        if (hits && rows[k].distance >= 0.0f) {
            EXPECT_NEAR(hit.distance, rows[k].distance, 1e-5f);
        }
    }
}

// No frame step or sync separates these calls: switching a collider off or on, deactivating its
// object or destroying it counts for the very next query, unlike a move, which waits for a sync
// point.
TEST_F(PhysicsTest, DisabledAndDestroyedCollidersDropOutAtOnce) {
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    SceneObject* box = SceneObject::Find("box");
    box->GetComponent<BoxCollider>()->SetEnabled(false);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit)) << NameOf(hit) << hit.distance;
    box->GetComponent<BoxCollider>()->SetEnabled(true);
    EXPECT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    box->SetActive(false);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    box->SetActive(true);
    const Ref<Collider> kept = hit.collider;
    DestroyImmediate(*box);
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit));
    EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace Engine
