/*
 * Runs a server and its clients in one process and checks what each side holds, which calls get
 * through and which lines the journal gains. Most tests follow one path over the in-memory
 * network: start the managers, settle so the clients are admitted, spawn on the server, settle
 * again, then change something and compare. The managers share one world and one journal, so lines
 * of several clients land in the same list, and tests clear it where earlier lines would disturb a
 * comparison. The last test uses real sockets and steps until a condition holds, because a fixed
 * number of frames says nothing about delivery there.
 */
#include "engine/net/NetworkManager.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/core/LogCapture.h"
#include "tests/engine/net/NetRig.h"
#include "tests/support/ClosedPort.h"

namespace Engine::Net::Testing {
namespace {

using Strings = std::vector<std::string>;

class NetworkManagerTest : public NetFixture {};

TEST_F(NetworkManagerTest, ConnectSpawnsWithCurrentValuesAndInitialHooksAfterStart) {
    NetworkManager& server = StartServer();
    NetworkManager& client = StartClient(server);
    Settle();
    ASSERT_TRUE(client.IsClientStarted());
    // Needs the settling above: until the client is admitted the list is empty and at(0) would
    // throw.
    const NetworkConnection connection = server.ServerConnections().at(0);
    EXPECT_EQ(client.LocalConnection().ClientId(), connection.ClientId());
    EXPECT_TRUE(connection.LoadedStartScenes());

    // Instantiating and spawning are separate here so that values can be written before the object
    // has a network identity.
    NetworkObject& spawned = server.Instantiate("player");
    Player& onServer = PlayerOf(&spawned);
    onServer.mood = Mood::Angry;  // before spawning: plain set-up, no hooks
    onServer.name = "Ann";
    server.Spawn(spawned, connection);
    // The first spawned object gets id 0. The journal lines below, and several later tests, spell
    // that id out.
    EXPECT_EQ(spawned.ObjectId(), 0);
    EXPECT_TRUE(onServer.IsServerInitialized());
    EXPECT_FALSE(onServer.IsClientInitialized());
    Settle();

    NetworkObject* copy = client.ClientObject(spawned.ObjectId());
    ASSERT_NE(copy, nullptr);
    // Both managers live in one world, so this proves that the client built its own instance
    // instead of finding the server's.
    ASSERT_NE(copy, &spawned);
    Player& onClient = PlayerOf(copy);
    EXPECT_TRUE(onClient.IsClientInitialized());
    EXPECT_TRUE(onClient.IsClientStarted());
    EXPECT_FALSE(onClient.IsServerStarted());
    EXPECT_TRUE(onClient.IsOwner());
    EXPECT_FALSE(onClient.IsHost());
    EXPECT_EQ(onClient.mood.Value(), Mood::Angry);
    EXPECT_EQ(onClient.name.Value(), "Ann");
    EXPECT_EQ(client.LocalConnection().FirstObject(), copy);
    EXPECT_EQ(connection.FirstObject(), &spawned);
    // The empty prefix matches every line, so this also proves that nothing else was logged. Angry
    // is 2 and the default is 0, hence 0->2.
    EXPECT_EQ(Lines(""), (Strings{"start server 0", "start client 0 owner 0 mine true",
                                  "hook mood 0->2 server false partner -1"}))
        << "the initial hook runs after OnStartClient, with the initial value as old";

    // Ids run 0, 1, 2 in spawn order, but the item becomes owned last. The expected lists are
    // therefore 0, 2, 1, which tells order of ownership apart from order of ids.
    NetworkObject& second = server.Spawn("item");
    NetworkObject& third = server.Spawn("player", connection);
    second.GiveOwnership(connection);
    Settle();
    EXPECT_EQ(connection.Objects(), (std::vector<NetworkObject*>{&spawned, &third, &second})) << "in the order given";
    EXPECT_EQ(client.LocalConnection().Objects(),
              (std::vector<NetworkObject*>{copy, client.ClientObject(third.ObjectId()), client.ClientObject(second.ObjectId())}));
    // Starts from a child of the item's scene object, so the search has to climb at least one
    // level.
    EXPECT_EQ(NetworkObject::FindAtOrAbove(second.Owner().GetTransform().GetChild(0).Owner()), &second)
        << "the nearest networked object at or above a scene object";
}

TEST_F(NetworkManagerTest, ChangesOfOneTickApplyInWriteOrderAndEachHookSeesOnlyEarlierValues) {
    NetworkManager& server = StartServer();
    NetworkManager& client = StartClient(server);
    Settle();
    NetworkObject& spawned = server.Spawn("player", server.ServerConnections().at(0));
    Settle();
    // Drops the start lines and initial hooks, leaving only what the writes below cause.
    Journal().clear();

    Player& player = PlayerOf(&spawned);
    player.mood = Mood::Happy;   // written first
    player.partner = 7;          // then the partner
    // The intermediate 1 never reaches the client. Mood applies first, as 0->2 while partner is
    // still -1; the partner hook then already reads mood 2.
    player.mood = Mood::Angry;   // written again: still sent in the place of its first write
    Settle(2);
    EXPECT_EQ(Lines("hook"), (Strings{"hook mood 0->2 server false partner -1", "hook partner -1->7 server false mood 2"}));
    EXPECT_EQ(PlayerOf(client.ClientObject(spawned.ObjectId())).partner.Value(), 7);

    Journal().clear();
    player.partner = 7;  // unchanged: nothing is sent, no hook
    Settle(2);
    EXPECT_TRUE(Lines("hook").empty());
}

TEST_F(NetworkManagerTest, AClientRunsNoHookForAValueThatArrivesUnchanged) {
    NetworkManager& server = StartServer();
    NetworkManager& client = StartClient(server);
    Settle();
    const NetworkConnection connection = server.ServerConnections().at(0);
    NetworkObject& spawned = server.Spawn("player", connection);
    Player& player = PlayerOf(&spawned);
    player.secret = "key";
    Settle();
    // The cases run in turn on the same object, and neither leaves the mood changed, so both the
    // second case and the final check start from mood 0.
    struct Case {
        const char* name;
        std::function<void()> write;
    };
    // In the first case mood goes 0, 1, 0 on the server while the client holds 0 throughout. In
    // the second the client loses and regains ownership but kept its old secret, so the value sent
    // again equals the one it has.
    const std::vector<Case> cases = {
        {"written and written back within one tick", [&] { player.mood = Mood::Happy; player.mood = Mood::Calm; }},
        {"an owner-only value sent again to a returning owner",
         [&] { spawned.RemoveOwnership(); spawned.GiveOwnership(connection); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal().clear();
        c.write();
        Settle(3);
        EXPECT_EQ(Lines("hook"), Strings{}) << fmt::format("{}", fmt::join(Lines("hook"), " | "));
    }
    // Shows that the silence did not come from the secret being lost on the way.
    EXPECT_EQ(PlayerOf(client.ClientObject(spawned.ObjectId())).secret.Value(), "key");
    Journal().clear();
    player.mood = Mood::Angry;
    Settle(2);
    EXPECT_EQ(Lines("hook"), (Strings{"hook mood 0->2 server false partner -1"})) << "a change still runs it";
}

TEST_F(NetworkManagerTest, AConnectionThatStartsObservingMidTickGetsOnlyTheLaterWritesOfThatTick) {
    NetworkManager& server = StartServer();
    NetworkManager& first = StartClient(server);
    // Connected but without its start scenes loaded, so this client observes nothing until
    // SetStartScenesLoaded is called below.
    NetworkManager& late = StartClient(server, false);
    Settle();
    NetworkObject& spawned = server.Spawn("player");
    Settle();
    Player& player = PlayerOf(&spawned);
    // Runs while the server handles the late client's message, so this write falls into the same
    // tick as the mood write made before the step.
    Subscription joined = server.OnRemoteStartScenesLoaded.Subscribe([&](const NetworkConnection&) {
        player.partner = 7;  // after the spawn to the late connection, in the same tick
    });
    late.SetStartScenesLoaded();
    StepFrames(1);  // the late client's message is on its way; the server reads it next frame
    Journal().clear();
    // Must come after the single step and before the next one. The late client's spawn then
    // already carries mood 1, and only the partner is left for its change message.
    player.mood = Mood::Happy;  // the tick's first write: before the late connection observes
    Settle(3);

    ASSERT_NE(late.ClientObject(spawned.ObjectId()), nullptr);
    EXPECT_EQ(PlayerOf(late.ClientObject(spawned.ObjectId())).mood.Value(), Mood::Happy) << "in the spawn";
    EXPECT_EQ(PlayerOf(late.ClientObject(spawned.ObjectId())).partner.Value(), 7) << "in the change message";
    EXPECT_EQ(PlayerOf(first.ClientObject(spawned.ObjectId())).partner.Value(), 7);
    const Strings hooks = Lines("hook");
    // Counts instead of comparing the whole list, because how the two clients' lines interleave is
    // not what is being tested.
    auto count = [&](const std::string& line) { return std::count(hooks.begin(), hooks.end(), line); };
    // The first client's change message and the late client's spawn each bring the mood once, and
    // each client's change message the partner: the late client is not sent the mood again.
    EXPECT_EQ(count("hook mood 0->1 server false partner -1"), 2) << fmt::format("{}", fmt::join(hooks, " | "));
    EXPECT_EQ(count("hook partner -1->7 server false mood 1"), 2);
    // A repeated mood would meet a copy that already holds 1, so its hook would read 1->1, with
    // the partner at -1 or 7 depending on the order. Both spellings are ruled out.
    EXPECT_EQ(count("hook mood 1->1 server false partner -1") + count("hook mood 1->1 server false partner 7"), 0);
}

TEST_F(NetworkManagerTest, EveryKindRoundTripsAndObjectReferencesResolveOnTheReceivingSide) {
    NetworkManager& server = StartServer();
    NetworkManager& client = StartClient(server);
    Settle();
    NetworkObject& a = server.Spawn("player");
    NetworkObject& b = server.Spawn("player");
    Settle();
    Player& p = PlayerOf(&a);
    // The values sit where a wrong width or sign would show: 250 is too big for a signed byte,
    // 65000 for a signed 16-bit integer, 4000000000 for a signed 32-bit one, and 1e100 for a
    // float.
    p.level = 250;
    p.coins = 65000;
    p.score = 4000000000u;
    p.speed = -2.5f;
    p.clock = 1e100;
    p.ready = true;
    p.name = "héllo";
    // Refers to the server's instance. The client must end up with its own copy of the same
    // object, so an address carried over as it is would fail the check below.
    p.target = Ref<NetworkObject>(&b);
    p.items.Add(1);
    p.items.Add(2);
    // Inserting at the front after adding 1 and 2 gives 9, 1, 2, so the edits have to be replayed
    // in order.
    p.items.Insert(0, 9);
    p.offsets.Add(-4);
    p.weights.Add(0.5f);
    p.weights.Set(0, 0.25f);
    p.position = glm::vec3(2, 4, 6);
    Settle(2);

    Player& c = PlayerOf(client.ClientObject(a.ObjectId()));
    EXPECT_EQ(c.level.Value(), 250);
    EXPECT_EQ(c.coins.Value(), 65000);
    EXPECT_EQ(c.score.Value(), 4000000000u);
    EXPECT_EQ(c.speed.Value(), -2.5f);
    EXPECT_EQ(c.clock.Value(), 1e100);
    EXPECT_TRUE(c.ready.Value());
    EXPECT_EQ(c.name.Value(), "héllo");
    EXPECT_EQ(c.target.Value().Get(), client.ClientObject(b.ObjectId())) << "resolved among the client's objects";
    EXPECT_EQ(c.items.Value(), (std::vector<std::uint32_t>{9, 1, 2}));
    EXPECT_EQ(c.offsets.Value(), (std::vector<std::int32_t>{-4}));
    EXPECT_EQ(c.weights.Value(), (std::vector<float>{0.25f}));
    EXPECT_EQ(c.position.Value(), glm::vec3(2, 4, 6));
    // Interpolates from the previous value, zero, to the new one: halfway to (2, 4, 6) is (1, 2,
    // 3). The next two lines show that fractions outside 0 to 1 are clamped to the ends.
    EXPECT_EQ(c.position.InterpolatedValue(0.5f), glm::vec3(1, 2, 3));
    EXPECT_EQ(c.position.InterpolatedValue(1.5f), glm::vec3(2, 4, 6));
    EXPECT_EQ(c.position.InterpolatedValue(-1.0f), glm::vec3(0));

    LogCapture capture;
    // The refused write leaves the client's value at 250 and logs why.
    c.level = 1;  // a client's write is refused
    EXPECT_EQ(c.level.Value(), 250);
    EXPECT_TRUE(capture.AnyContains("is written by the server only"));
}

TEST_F(NetworkManagerTest, OwnerOnlyVariablesReachOnlyTheOwnerAndFollowOwnership) {
    NetworkManager& server = StartServer();
    NetworkManager& first = StartClient(server);
    NetworkManager& second = StartClient(server);
    Settle();
    // Looks the connection up by the id the client was given, so the pairing does not depend on
    // the order of the server's list.
    const NetworkConnection one = server.ServerConnection(first.LocalConnection().ClientId());
    const NetworkConnection two = server.ServerConnection(second.LocalConnection().ClientId());
    NetworkObject& spawned = server.Spawn("player", one);
    PlayerOf(&spawned).secret = std::string("cache");
    Settle();
    EXPECT_EQ(PlayerOf(first.ClientObject(0)).secret.Value(), std::optional<std::string>("cache"));
    // The second client does have a copy of the object; only the secret is held back from it.
    EXPECT_EQ(PlayerOf(second.ClientObject(0)).secret.Value(), std::nullopt);

    spawned.GiveOwnership(two);
    // Checked before any stepping: the server's ownership lists change inside GiveOwnership
    // itself.
    EXPECT_EQ(one.Objects().size(), 0u);
    EXPECT_EQ(two.FirstObject(), &spawned);
    Settle();
    EXPECT_EQ(PlayerOf(second.ClientObject(0)).secret.Value(), std::optional<std::string>("cache"));
    EXPECT_TRUE(PlayerOf(second.ClientObject(0)).IsOwner());
    EXPECT_FALSE(PlayerOf(first.ClientObject(0)).IsOwner());
    EXPECT_EQ(second.LocalConnection().FirstObject(), second.ClientObject(0));
    // Both clients log the change from owner 0 to owner 1. The lines are identical because they
    // come from two copies writing to one journal.
    EXPECT_EQ(Lines("client owner"), (Strings{"client owner of 0 0->1", "client owner of 0 0->1"}));

    PlayerOf(&spawned).secret = std::string("new");
    Settle(2);
    // Losing ownership does not clear the old value; the former owner's copy simply stops being
    // updated.
    EXPECT_EQ(PlayerOf(first.ClientObject(0)).secret.Value(), std::optional<std::string>("cache")) << "no longer sent";
    EXPECT_EQ(PlayerOf(second.ClientObject(0)).secret.Value(), std::optional<std::string>("new"));

    spawned.RemoveOwnership();
    Settle();
    PlayerOf(&spawned).secret = std::string("nobody's");
    Settle(2);
    EXPECT_EQ(PlayerOf(first.ClientObject(0)).secret.Value(), std::optional<std::string>("cache"))
        << "an object without an owner shows owner-only values to nobody";
    EXPECT_EQ(PlayerOf(second.ClientObject(0)).secret.Value(), std::optional<std::string>("new"));
}

TEST_F(NetworkManagerTest, EachKindOfRemoteCallWithItsGates) {
    NetworkManager& server = StartServer();
    NetworkManager& owner = StartClient(server);
    NetworkManager& other = StartClient(server);
    Settle();
    const NetworkConnection ownerConnection = server.ServerConnection(owner.LocalConnection().ClientId());
    NetworkObject& spawned = server.Spawn("player", ownerConnection);
    Player& onServer = PlayerOf(&spawned);
    // One request from the owner sets off all four kinds of server-to-client call, so a single
    // round trip shows who receives each.
    onServer.onRequest = [&](std::int32_t value, const NetworkConnection& sender) {
        onServer.offer.Send(sender, value, sender.ClientId());
        onServer.announce.Send(value, 1);
        onServer.gossip.Send("psst");
        onServer.reply.Send(sender, sender, true);
    };
    Settle();
    Journal().clear();

    EXPECT_TRUE(PlayerOf(owner.ClientObject(0)).request.Send(42));
    LogCapture capture;
    // The capture has to exist before this call, because the warning is logged by the client
    // itself while sending.
    EXPECT_FALSE(PlayerOf(other.ClientObject(0)).request.Send(43)) << "not the owner: refused before sending";
    EXPECT_TRUE(capture.Contains(LogLevel::Warning,
                                 "[Net] Cannot complete action because this client is not the owner of object 0."));
    EXPECT_TRUE(PlayerOf(other.ClientObject(0)).anyone.Send("hi")) << "a call that does not require ownership";
    // This server is not a host, so its instance has no client side from which to make a server
    // call.
    EXPECT_FALSE(onServer.request.Send(1)) << "the server's copy is not initialised as a client";
    Settle(3);
    // The list is exact, so it also proves that the refused requests 43 and 1 never arrived.
    EXPECT_EQ(Lines("server"), (Strings{"server request 42 from 0 on 0", "server anyone hi from 1"}));
    // The owner, id 0, gets offer, announce and reply but no gossip; the other client gets only
    // announce and gossip.
    EXPECT_EQ(Lines("client"), (Strings{"client offer 42 0 on 0", "client announce 42 1 on 0",
                                        "client reply to 0 true local true",  // the owner's client, in send order
                                        "client announce 42 1 on 0", "client gossip psst on 0"}))  // the other one
        << "target: only the sender; observers: both; gossip: all but the owner";

    // Removes the ownership warning, so the next check can match only what the target call logs.
    capture.Clear();
    EXPECT_FALSE(PlayerOf(owner.ClientObject(0)).offer.Send(ownerConnection, 1, 2)) << "a client cannot send target calls";
    EXPECT_TRUE(capture.AnyContains("the server is not active for object 0"));
}

TEST_F(NetworkManagerTest, TargetCallNeedsAnObservingConnection) {
    NetworkManager& server = StartServer();
    NetworkManager& owner = StartClient(server);
    NetworkManager& other = StartClient(server);
    Settle();
    NetworkObject& item = server.Spawn("item", server.ServerConnection(owner.LocalConnection().ClientId()));
    Settle();
    ASSERT_EQ(other.ClientObject(item.ObjectId()), nullptr) << "only the owner observes an owned item";
    LogCapture capture;
    EXPECT_FALSE(PlayerOf(&item).offer.Send(server.ServerConnection(other.LocalConnection().ClientId()), 1, 2));
    EXPECT_TRUE(capture.Contains(LogLevel::Warning,
                                 "[Net] Target call 2 on object 0 not sent: connection 1 does not observe the object."));
    // The same call to the owner goes through, so the refusal above was due to the connection and
    // not to the object or the arguments.
    EXPECT_TRUE(PlayerOf(&item).offer.Send(server.ServerConnection(owner.LocalConnection().ClientId()), 1, 2));
}

TEST_F(NetworkManagerTest, ObserverConditionIsEvaluatedOnSpawnJoinAndOwnershipChange) {
    NetworkManager& server = StartServer();
    NetworkManager& first = StartClient(server);
    NetworkManager& late = StartClient(server, false);
    Settle();
    NetworkObject& item = server.Spawn("item");
    NetworkObject& player = server.Spawn("player");
    Settle();
    EXPECT_NE(first.ClientObject(item.ObjectId()), nullptr) << "unowned: everybody who loaded";
    EXPECT_EQ(late.ClientObject(item.ObjectId()), nullptr) << "has not loaded its start scenes";
    EXPECT_EQ(late.ClientObject(player.ObjectId()), nullptr);

    // Written before the late client observes anything, so the 5 can reach it only as part of the
    // current state it gets on joining.
    PlayerOf(&item).score = 5;
    late.SetStartScenesLoaded();
    Settle();
    ASSERT_NE(late.ClientObject(item.ObjectId()), nullptr) << "joins: the late joiner gets current values";
    EXPECT_EQ(PlayerOf(late.ClientObject(item.ObjectId())).score.Value(), 5u);
    EXPECT_NE(late.ClientObject(player.ObjectId()), nullptr);

    // Changing the owner evaluates the condition again: the first client's copy goes away, while
    // the late client keeps its own and becomes owner.
    item.GiveOwnership(server.ServerConnection(late.LocalConnection().ClientId()));
    Settle();
    EXPECT_EQ(first.ClientObject(item.ObjectId()), nullptr) << "owned: only the owner";
    ASSERT_NE(late.ClientObject(item.ObjectId()), nullptr);
    EXPECT_TRUE(PlayerOf(late.ClientObject(item.ObjectId())).IsOwner());
    EXPECT_EQ(item.ObserverIds(), (std::vector<std::int32_t>{late.LocalConnection().ClientId()}));

    item.RemoveOwnership();
    Settle();
    EXPECT_NE(first.ClientObject(item.ObjectId()), nullptr) << "unowned again: everybody";
    // The item was spawned first and has id 0. Exactly one line also means that the late client's
    // copy was not taken down and rebuilt during the ownership changes.
    EXPECT_EQ(Lines("stop client 0").size(), 1u) << "the first client's copy was despawned once";
}

TEST_F(NetworkManagerTest, DisconnectCleansUpOnBothSides) {
    NetworkManager& server = StartServer();
    NetworkManager& leaving = StartClient(server);
    NetworkManager& staying = StartClient(server);
    Settle();
    std::vector<std::pair<std::int32_t, DisconnectReason>> left;
    Subscription s = server.OnRemoteDisconnected.Subscribe(
        [&](const NetworkConnection& c, DisconnectReason reason) { left.emplace_back(c.ClientId(), reason); });
    // The handle is kept past the disconnect on purpose, to show that it turns invalid.
    const NetworkConnection leaver = server.ServerConnection(leaving.LocalConnection().ClientId());
    NetworkObject& owned = server.Spawn("player", leaver);
    NetworkObject& shared = server.Spawn("player");
    Settle();
    NetworkObject* leaverCopy = leaving.ClientObject(owned.ObjectId());
    ASSERT_NE(leaverCopy, nullptr);
    // The references are tested after the objects are gone, when a raw pointer could no longer be
    // used; they then read as empty.
    Ref<NetworkObject> leaverCopyRef(leaverCopy);
    Ref<NetworkObject> ownedRef(&owned);

    leaving.StopClient();
    // The leaving side is finished as soon as StopClient returns. The server learns of it only
    // through the stepping that follows.
    EXPECT_EQ(leaving.ClientStopReason(), DisconnectReason::ClientDisconnected);
    EXPECT_TRUE(leaving.ClientObjects().empty());
    Settle();
    EXPECT_FALSE(leaverCopyRef) << "the client's copies are destroyed";
    EXPECT_EQ(left, (std::vector<std::pair<std::int32_t, DisconnectReason>>{{0, DisconnectReason::ClientDisconnected}}));
    EXPECT_FALSE(leaver.IsValid());
    EXPECT_FALSE(ownedRef) << "the leaver's objects are despawned and destroyed";
    // Only the shared object remains: the leaver's own object went with its connection.
    EXPECT_EQ(server.ServerObjects().size(), 1u);
    EXPECT_EQ(staying.ClientObject(shared.ObjectId()) != nullptr, true);
    EXPECT_EQ(staying.ClientObjects().size(), 1u) << "the other client saw the despawn";

    server.StopServer();
    Settle();
    EXPECT_FALSE(staying.IsClientStarted());
    EXPECT_EQ(staying.ClientStopReason(), DisconnectReason::ServerStopped);
    EXPECT_TRUE(staying.ClientObjects().empty());
}

TEST_F(NetworkManagerTest, HostRunsBothSidesWithHooksOnEach) {
    NetworkManager& host = MakeManager("Host");
    ASSERT_TRUE(host.StartHost("memory", 0));
    NetworkManager& remote = StartClient(host);
    Settle();
    ASSERT_TRUE(host.IsHost());
    ASSERT_TRUE(host.IsClientStarted());
    // The host's own client also has a connection on the server side, marked as local, and can own
    // objects like a remote one.
    const NetworkConnection hostConnection = host.ServerConnection(host.LocalConnection().ClientId());
    ASSERT_TRUE(hostConnection.IsLocalClient());
    NetworkObject& spawned = host.Spawn("player", hostConnection);
    Player& player = PlayerOf(&spawned);
    player.onRequest = [&](std::int32_t value, const NetworkConnection& sender) { player.announce.Send(value, sender.ClientId()); };
    Settle();
    // One instance plays both roles, which is why the initialised checks below hold for server and
    // client together.
    EXPECT_EQ(host.ClientObject(spawned.ObjectId()), &spawned) << "the host's client shares the server's instance";
    EXPECT_TRUE(player.IsServerInitialized());
    EXPECT_TRUE(player.IsClientInitialized());
    EXPECT_TRUE(player.IsOwner());
    EXPECT_TRUE(player.IsHost());
    Journal().clear();

    player.mood = Mood::Happy;
    // Compared without stepping: the assignment itself runs the server's hook and then the
    // client's.
    EXPECT_EQ(Lines("hook"), (Strings{"hook mood 0->1 server true partner -1", "hook mood 0->1 server false partner -1"}))
        << "on a host the hook runs at once for each side";
    EXPECT_TRUE(player.request.Send(5));
    Settle(3);
    const std::int32_t hostId = hostConnection.ClientId();
    EXPECT_EQ(Lines("server request"), (Strings{fmt::format("server request 5 from {} on 0", hostId)}));
    EXPECT_EQ(Lines("host announce"), (Strings{fmt::format("host announce 5 {} on 0", hostId)}));
    EXPECT_EQ(Lines("client announce"), (Strings{fmt::format("client announce 5 {} on 0", hostId)}));
    // Two lines from the assignment on the host and one from the remote copy. A fourth would mean
    // that the host's client had also been sent the change.
    EXPECT_EQ(Lines("hook mood"), (Strings{"hook mood 0->1 server true partner -1", "hook mood 0->1 server false partner -1",
                                           "hook mood 0->1 server false partner -1"}))
        << "the remote client's hook ran once; the host's client got no second copy of the change";

    Journal().clear();
    host.Despawn(spawned);
    // On the host the client side stops before the server side, within the Despawn call. The
    // remote copy is stopped only by the later stepping.
    EXPECT_EQ(Lines(""), (Strings{"stop client 0", "stop server 0"}));
    Settle();
    EXPECT_TRUE(remote.ClientObjects().empty());
    // Stopping the server also ends the host's own client, with the same reason a remote client
    // would get.
    host.StopServer();
    EXPECT_FALSE(host.IsClientStarted());
    EXPECT_EQ(host.ClientStopReason(), DisconnectReason::ServerStopped);
}

TEST_F(NetworkManagerTest, TwoManagersOverEnetLoopbackAndATimeOutWithItsReason) {
    NetworkManager& server = MakeManager("Server", false);
    // Port 0 lets the system choose a free port; the client asks the server for the number.
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    NetworkManager& client = MakeManager("Client", false);
    ASSERT_TRUE(client.StartClient("127.0.0.1", server.ServerPort()));
    // Packets on real sockets need real time, so each frame is followed by a short sleep. The
    // condition is evaluated once more at the end, so success in the last step still counts.
    auto stepUntil = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            StepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    // The emptiness check comes first because the list stays empty until the client is admitted,
    // and indexing it then would be undefined.
    ASSERT_TRUE(stepUntil([&] { return !server.ServerConnections().empty() && server.ServerConnections()[0].LoadedStartScenes(); }));
    NetworkObject& spawned = server.Spawn("player", server.ServerConnections()[0]);
    // Set after Spawn but before the next step. The value is checked as soon as the copy appears,
    // so it must have arrived by then.
    PlayerOf(&spawned).partner = 3;
    ASSERT_TRUE(stepUntil([&] { return client.ClientObject(spawned.ObjectId()) != nullptr; }));
    EXPECT_EQ(PlayerOf(client.ClientObject(spawned.ObjectId())).partner.Value(), 3);
    EXPECT_TRUE(PlayerOf(client.ClientObject(spawned.ObjectId())).IsOwner());

    server.StopServer();
    ASSERT_TRUE(stepUntil([&] { return !client.IsClientStarted(); }));
    EXPECT_EQ(client.ClientStopReason(), DisconnectReason::ServerStopped);

    NetworkManager& lonely = MakeManager("Lonely", false);
    // Set before starting, and far below the 30 seconds that stepUntil allows, so the manager
    // gives up well before the test does.
    lonely.timeoutMs = 200;
    const Engine::Testing::ClosedPort silent(SOCK_DGRAM);
    // Starting succeeds although nobody answers, because connecting goes on in the background; the
    // failure shows up later as the stop reason.
    ASSERT_TRUE(lonely.StartClient("127.0.0.1", static_cast<std::uint16_t>(silent.Port())));
    ASSERT_TRUE(stepUntil([&] { return lonely.ClientStopReason().has_value(); }));
    EXPECT_EQ(lonely.ClientStopReason(), DisconnectReason::TimedOut);
}

}  // namespace
}  // namespace Engine::Net::Testing
