/*
 * Feeds a trigger colliders by hand and counts how often its particle system plays. A server with
 * two clients gives one player owned by the first client and one owned by the second, both seen
 * through the first client's copies, plus a rock with no network part. With localOnly set, only
 * the first client's own player may start the effect.
 */
#include <gtest/gtest.h>

#include "engine/particles/ParticleSystem.h"
#include "src/fx/VeltoSimpleTrigger.h"
#include "tests/engine/net/NetRig.h"

namespace GameCode::Fx {
namespace {

class VeltoSimpleTriggerTest : public Engine::Net::Testing::NetFixture {};

TEST_F(VeltoSimpleTriggerTest, LocalOnlyReactsToThisClientsOwnObjectsOnly) {
    Engine::Net::NetworkManager& server = StartServer();
    Engine::Net::NetworkManager& mine = StartClient(server);
    Engine::Net::NetworkManager& theirs = StartClient(server);
    Settle();
    // Spawn takes the server's own connection object as the owner, so it is looked up by each
    // client's id.
    const auto myConnection = server.ServerConnection(mine.LocalConnection().ClientId());
    const auto theirConnection = server.ServerConnection(theirs.LocalConnection().ClientId());
    Engine::Net::NetworkObject& myPlayer = server.Spawn("player", myConnection);
    Engine::Net::NetworkObject& theirPlayer = server.Spawn("player", theirConnection);
    Settle();

    Engine::SceneObject& zone = Engine::SceneObject::Create("zone");
    auto& sparks = Engine::SceneObject::Create("sparks", &zone.GetTransform()).AddComponent<Engine::ParticleSystem>();
    auto& embers = Engine::SceneObject::Create("embers", &sparks.GetTransform()).AddComponent<Engine::ParticleSystem>();
    // One burst of four particles at time 0, so the later count of 4 shows that the child system
    // really emitted.
    embers.SetBursts({{0.0f, 4}});
    auto& trigger = zone.AddComponent<VeltoSimpleTrigger>();
    trigger.particleSystem = &sparks;
    trigger.localOnly = true;

    auto& plain = Engine::SceneObject::Create("rock").AddComponent<Engine::ParticleSystem>();
    trigger.OnTriggerEnter(plain);  // no networked behaviour
    trigger.OnTriggerEnter(PlayerOf(mine.ClientObject(theirPlayer.ObjectId())));
    EXPECT_EQ(sparks.PlayCount(), 0);
    trigger.OnTriggerEnter(PlayerOf(mine.ClientObject(myPlayer.ObjectId())));
    EXPECT_EQ(sparks.PlayCount(), 1);
    EXPECT_EQ(embers.PlayCount(), 1);  // with its child systems
    Settle();
    EXPECT_EQ(embers.ParticleCount(), 4);

    // Without localOnly the rock that was ignored before counts too, taking the plays from 1 to 2.
    trigger.localOnly = false;
    trigger.OnTriggerEnter(plain);
    EXPECT_EQ(sparks.PlayCount(), 2);
}

}  // namespace
}  // namespace GameCode::Fx
