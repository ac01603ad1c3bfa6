/*
 * Checks who can see a spawned helper object as its ownership changes, and how the vector and
 * quaternion sync variables interpolate. The first test runs a server with two clients and steps
 * frames between a change and its check, because changes reach the clients only through the
 * network loop. The second needs no network and calls the interpolation directly on a local
 * component.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "src/network_internal_access/Float3SyncVar.h"
#include "src/network_internal_access/QuaternionSyncVar.h"
#include "tests/src/network_internal_access/CommandRig.h"

namespace GameCode::Network {
namespace {

class NetworkHelperTypesTest : public Testing::CommandFixture {};

class Carrier : public Engine::Net::NetworkBehaviour {
public:
    Float3SyncVar aim{this};
    QuaternionSyncVar facing{this};
    Float3SyncVar start{this, glm::vec3(1, 2, 3)};
};

TEST_F(NetworkHelperTypesTest, FirstMeetItemShowsAnOwnedObjectToItsOwnerOnly) {
    auto& server = StartServer();
    auto& a = StartClient(server);
    auto& b = StartClient(server);
    auto& item = server.Spawn("helper");
    const std::int32_t id = item.ObjectId();
    StepFrames(3);
    struct Row {
        const char* name;
        std::function<void()> change;
        bool seenByA, seenByB;
    };
    // The rows build on each other: the last one removes the ownership that the second one gave,
    // so their order must stay.
    const Row rows[] = {
        {"unowned", [] {}, true, true},
        {"owned by a", [&] { item.GiveOwnership(server.ServerConnection(a.LocalConnection().ClientId())); }, true, false},
        {"owner removed", [&] { item.RemoveOwnership(); }, true, true},
    };
    for (const Row& row : rows) {
        row.change();
        StepFrames(3);
        EXPECT_EQ(a.ClientObject(id) != nullptr, row.seenByA) << row.name;
        EXPECT_EQ(b.ClientObject(id) != nullptr, row.seenByB) << row.name;
    }
    auto& helper = *item.Owner().GetComponent<NetworkGenericHelperObject>();
    EXPECT_EQ(helper.SyncMembers().size(), 11u);
    // Indices count from zero, so the last of the 11 members has index 10.
    EXPECT_EQ(helper.floatListSync.Index(), 10);
    helper.intSync = -7;
    helper.doubleSync = 2.5;
    helper.floatListSync.Add(1.5f);
    StepFrames(3);
    // The object has no owner again after the last row, which is why b can read the values here.
    auto& seen = Get<NetworkGenericHelperObject>(b, id, false);
    EXPECT_EQ(seen.intSync.Value(), -7);
    EXPECT_EQ(seen.doubleSync.Value(), 2.5);
    EXPECT_EQ(seen.floatListSync.Count(), 1u);
}

TEST_F(NetworkHelperTypesTest, InterpolationClampsAndTakesTheShorterArc) {
    auto& object = Engine::SceneObject::Create("Carrier");
    auto& carrier = object.AddComponent<Carrier>();
    EXPECT_EQ(carrier.aim.Value(), glm::vec3(0));
    EXPECT_EQ(carrier.facing.Value(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(carrier.start.Value(), glm::vec3(1, 2, 3));
    const glm::vec3 from(0, 0, 0), to(2, 4, -6);
    struct Row {
        float percent;
        glm::vec3 expected;
    };
    // A percent of 1.5 is clamped to 1 and gives the end, -1 is clamped to 0 and gives the start.
    for (const Row& row : {Row{1.5f, to}, Row{-1.0f, from}, Row{0.5f, glm::vec3(1, 2, -3)}, Row{1.0f, to}}) {
        EXPECT_EQ(carrier.aim.Interpolate(from, to, row.percent), row.expected) << row.percent;
    }
    const glm::quat identity(1, 0, 0, 0);
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    const glm::quat half = carrier.facing.Interpolate(identity, -quarter, 0.5f);  // -q is the same rotation
    EXPECT_NEAR(glm::degrees(glm::angle(half)), 45.0f, 0.01f) << "the shorter arc, not the 315 degree one";
    // The absolute dot product is 1 when two unit quaternions are the same rotation, whichever
    // sign they carry.
    EXPECT_NEAR(std::abs(glm::dot(carrier.facing.Interpolate(identity, quarter, 2.0f), quarter)), 1.0f, 1e-5f);
    EXPECT_NEAR(std::abs(glm::dot(carrier.facing.Interpolate(identity, quarter, -1.0f), identity)), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace GameCode::Network
