// Two real clients and a server over ENet on loopback, through a full hug and a lift.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/src/core/player_interaction/InteractionRig.h"

namespace GameCode::Character {
namespace {

using State = PlayerInteractionState;

// Real sockets give no fixed number of frames for a message to arrive, so the network waits here
// poll through StepUntil instead of counting frames.
class PlayerInteractionEnetTest : public Testing::InteractionFixture {
protected:
    /// Steps frames of dt game seconds until done holds or 20 real seconds pass.
    static bool StepUntil(const std::function<bool()>& done, float dt = kStep) {
        // The limit is wall-clock time because dt is game time: at dt 0.5 two frames already make
        // a game second, however little real time has passed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            StepFrames(1, dt);
            if (done()) return true;
            // Leaves the sockets some real time between frames; without the pause the loop would
            // run through game time while packets are still under way.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

TEST_F(PlayerInteractionEnetTest, TwoClientsHugThenLiftThroughTheServer) {
    auto& server = Make("Server", false);
    // Port 0 lets the system pick a free port, so the clients have to read it back through
    // ServerPort().
    ASSERT_TRUE(server.StartServer("127.0.0.1", 0));
    auto& clientA = Make("ClientA", false);
    auto& clientB = Make("ClientB", false);
    ASSERT_TRUE(clientA.StartClient("127.0.0.1", server.ServerPort()));
    ASSERT_TRUE(clientB.StartClient("127.0.0.1", server.ServerPort()));
    // The server must list both clients before ServerConnection can be asked for either of them
    // below.
    ASSERT_TRUE(StepUntil([&] { return clientA.IsClientStarted() && clientB.IsClientStarted() && server.ServerConnections().size() == 2; }));
    // The player is spawned for the connection the server keeps under this client's id; the
    // returned object id then finds the same object on each manager.
    const std::int32_t a = server.Spawn("player", server.ServerConnection(clientA.LocalConnection().ClientId())).ObjectId();
    const std::int32_t b = server.Spawn("player", server.ServerConnection(clientB.LocalConnection().ClientId())).ObjectId();
    ASSERT_TRUE(StepUntil([&] {
        return clientA.ClientObject(a) && clientA.ClientObject(b) && clientB.ClientObject(a) && clientB.ClientObject(b);
    }));
    Place(a, {0, 0, 0});
    Place(b, {0, 0, 1.5f});
    clientB.ClientObject(b)->GetTransform().SetRotation(glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0)));
    // Holds when the copies on the server and on both clients agree on state and partner. The
    // copies may change in different frames, so this is polled.
    auto everywhere = [&](std::int32_t id, State state, std::int32_t partner) {
        for (auto* manager : {&server, &clientA, &clientB}) {
            const PlayerInteractionController& copy = On(*manager, id);
            if (copy.CurrentState() != state || copy.partnerObjectId.Value() != partner) return false;
        }
        return true;
    };

    // a hugs b: b's client answers by itself; the hug ends for both after 10 game seconds.
    std::vector<State> seenByA;
    auto subscription = On(clientA, a).onPlayerStateChanged.Subscribe([&](State s) { seenByA.push_back(s); });
    On(clientA, a).RequestHugInteraction();
    ASSERT_TRUE(StepUntil([&] { return everywhere(a, State::Hugging, b) && everywhere(b, State::BeingHugged, a); }));
    EXPECT_TRUE(InputLockerSystem::Instance().IsFullyLocked()) << "a's copy holds its hugging locker";
    EXPECT_EQ(BridgeOf(On(clientB, b)).calls, std::vector<std::string>{"PlayBeHugged"});
    // At half a second a frame, ten game seconds take about 20 frames.
    ASSERT_TRUE(StepUntil([&] { return everywhere(a, State::None, -1) && everywhere(b, State::None, -1); }, 0.5f));
    EXPECT_EQ(seenByA, (std::vector<State>{State::InitiatingHug, State::Hugging, State::None}));
    EXPECT_EQ(InputLockerSystem::Instance().ActiveLockerCount(), 0);

    // b lifts a until a asks to be let down.
    int attached = 0;
    // A call with a null transform adds nothing, so the count is the number of times a was
    // attached.
    auto lifted = On(clientA, a).onLifterTransform.Subscribe([&](Engine::Transform* t, glm::vec3, glm::quat) { attached += t ? 1 : 0; });
    On(clientB, b).RequestLiftInteraction();
    ASSERT_TRUE(StepUntil([&] { return everywhere(b, State::Lifting, a) && everywhere(a, State::BeingLifted, b); }));
    EXPECT_EQ(attached, 1);
    EXPECT_TRUE(InputLockerSystem::Instance().IsInputLocked());
    EXPECT_FALSE(InputLockerSystem::Instance().IsFullyLocked());
    // 30 frames of 0.5 make 15 game seconds, well past the point where a hug would have ended.
    StepFrames(30, 0.5f);
    EXPECT_TRUE(everywhere(a, State::BeingLifted, b)) << "a lift has no time limit";
    On(clientA, a).RequestReleaseFromLift();
    ASSERT_TRUE(StepUntil([&] { return everywhere(a, State::None, -1) && everywhere(b, State::None, -1); }));
    EXPECT_FALSE(InputLockerSystem::Instance().IsInputLocked());
}

}  // namespace
}  // namespace GameCode::Character
