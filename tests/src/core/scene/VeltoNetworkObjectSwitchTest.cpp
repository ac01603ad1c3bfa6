/*
 * Checks that the role of the process decides which of two object lists ends up active. A role is
 * marked before the switch component exists, then one stepped frame gives the component its chance
 * to act.
 */
#include <gtest/gtest.h>

#include "engine/core/SceneObject.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/scene/VeltoNetworkObjectSwitch.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class VeltoNetworkObjectSwitchTest : public Engine::Testing::EngineFixture {
protected:
    // The role mark is static state and would otherwise carry over into later tests.
    void TearDown() override {
        GameCorePublicAccess::ResetForTests();
        EngineFixture::TearDown();
    }
};

TEST_F(VeltoNetworkObjectSwitchTest, EachRoleShowsExactlyItsObjectsAndSkipsMissingOnes) {
    for (const bool asServer : {true, false}) {
        SCOPED_TRACE(asServer ? "server" : "client");
        if (asServer) {
            GameCorePublicAccess::MarkAsServer();
        } else {
            GameCorePublicAccess::MarkAsClient();
        }
        Engine::SceneObject& server = Engine::SceneObject::Create("server only");
        Engine::SceneObject& client = Engine::SceneObject::Create("client only");
        server.SetActive(!asServer);  // each starts in the state the switch must change
        client.SetActive(asServer);
        Engine::SceneObject& gone = Engine::SceneObject::Create("gone");
        auto& toggle = Engine::SceneObject::Create("switch").AddComponent<VeltoNetworkObjectSwitch>();
        // In the client list the null comes before the live object, so that object is reached only
        // if the walk continues past the gap.
        toggle.serverObjects = {&server, &gone, nullptr};
        toggle.clientObjects = {nullptr, &client};
        // Destroyed after being listed, so the switch meets a reference that has gone stale.
        Engine::DestroyImmediate(gone);
        StepFrames(1);
        EXPECT_EQ(server.ActiveSelf(), asServer);
        EXPECT_EQ(client.ActiveSelf(), !asServer);
    }
}

}  // namespace
}  // namespace GameCode::Core
