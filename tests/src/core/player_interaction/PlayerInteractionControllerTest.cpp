/*
 * Runs a server and several clients in one process and checks hugs and lifts between their
 * players. Requests go out from the owner's copy of a player, the server decides and changes the
 * states, and the synchronised state and partner id then drive locking, animation and attaching on
 * each client's copy. Tests alternate between sending a call, stepping frames until it has gone
 * through, and reading the copies. Since all the managers share one process, they also share the
 * input locker instance. Two smaller fixtures cover a host and clients that join late.
 */
#include "src/core/player_interaction/PlayerInteractionController.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/net/NetworkObserver.h"
#include "engine/net/ObserverCondition.h"
#include "tests/src/core/player_interaction/InteractionRig.h"

namespace GameCode::Character {
namespace {

using State = PlayerInteractionState;
using Testing::InteractionFixture;

// Three players near each other: a, b, and c, whose client answers no hug offer (its first
// object is a prop without a controller).
class PlayerInteractionControllerTest : public InteractionFixture {
protected:
    // The order matters: the clients must be connected before their connection ids can be used to
    // spawn, and the players must exist before they can be placed.
    void SetUp() override {
        InteractionFixture::SetUp();
        server_ = &StartServer();
        clientA_ = &StartClient(*server_);
        clientB_ = &StartClient(*server_);
        clientC_ = &StartClient(*server_);
        a_ = SpawnPlayer(*server_, clientA_->LocalConnection().ClientId());
        b_ = SpawnPlayer(*server_, clientB_->LocalConnection().ClientId());
        // Spawned ahead of c's player, because the order decides which object is the first of that
        // connection. Tests that need an answer from c send it by hand.
        server_->Spawn("prop", server_->ServerConnection(clientC_->LocalConnection().ClientId()));
        c_ = SpawnPlayer(*server_, clientC_->LocalConnection().ClientId());
        // a stands 1 away from b and from c, and those two are 2 apart, so each pair is within the
        // 2.5 limit unless a test moves someone.
        Place(a_, {0, 0, 0});
        Place(b_, {1, 0, 0});
        Place(c_, {-1, 0, 0});
        capture_.Clear();
    }

    PlayerInteractionController& Server(std::int32_t id) { return On(*server_, id); }
    /// The copy of object id on its owner's client.
    PlayerInteractionController& Own(std::int32_t id) {
        // An id other than a_ or b_ falls through to client C, so a player spawned later for
        // another client must be looked up with On instead.
        return On(id == a_ ? *clientA_ : id == b_ ? *clientB_ : *clientC_, id);
    }
    // Six frames are enough for a call to reach the server and for the result to come back to the
    // clients. They also use up 0.6 s of game time, which counts towards the time limits of hugs
    // and requests.
    void Settle() { StepFrames(6, kStep); }
    // Compares the server's copy and the copies on all three clients, so a change that fails to
    // reach one of them shows up. A partner of -1 means none.
    void ExpectPair(std::int32_t id, State state, std::int32_t partner, const std::string& row) {
        EXPECT_EQ(Server(id).CurrentState(), state) << row << ": server copy of " << id;
        EXPECT_EQ(Server(id).partnerObjectId.Value(), partner) << row << ": server copy of " << id;
        for (auto* client : {clientA_, clientB_, clientC_}) {
            EXPECT_EQ(On(*client, id).CurrentState(), state) << row << ": " << client->Name() << " copy of " << id;
            EXPECT_EQ(On(*client, id).partnerObjectId.Value(), partner) << row << ": " << client->Name();
        }
    }
    // With b as the target both players are already hugging when this returns, since b's client
    // accepts by itself. With c as the target the initiator is still waiting.
    void Hug(std::int32_t from, std::int32_t to) {
        Own(from).RequestHugServerRpc.Send(to);
        Settle();
    }
    // A lift needs no answer from its target, so both states are set once the frames have run.
    void Lift(std::int32_t from, std::int32_t to) {
        Own(from).RequestLiftServerRpc.Send(to);
        Settle();
    }

    Engine::LogCapture capture_;
    Engine::Net::NetworkManager* server_ = nullptr;
    Engine::Net::NetworkManager *clientA_ = nullptr, *clientB_ = nullptr, *clientC_ = nullptr;
    std::int32_t a_ = -1, b_ = -1, c_ = -1;
};

TEST_F(PlayerInteractionControllerTest, AcceptedHugRunsTenSecondsForBoth) {
    Hug(a_, b_);
    ExpectPair(a_, State::Hugging, b_, "accepted");
    ExpectPair(b_, State::BeingHugged, a_, "accepted");
    EXPECT_TRUE(capture_.Contains(Engine::LogLevel::Info,
                                  fmt::format("[PlayerInteraction] Play hug animation for {} and {}", a_, b_)));
    StepFrames(90, kStep);  // about 9.3 s after the start
    ExpectPair(a_, State::Hugging, b_, "before 10 s");
    // Another 1.2 s carries the hug from about 9.3 s past its limit of 10 s, with no end call from
    // either side.
    StepFrames(12, kStep);
    ExpectPair(a_, State::None, -1, "after 10 s");
    ExpectPair(b_, State::None, -1, "after 10 s, though b did nothing");
}

TEST_F(PlayerInteractionControllerTest, ServerStateMachineTable) {
    struct Row {
        const char* name;
        std::function<void()> act;
        State a, b, c;
    };
    const Row rows[] = {
        {"unanswered request times out after 5 s",
         [&] {
             // The target must stay free while the request is open; its state changes with its
             // acceptance, not with the offer.
             Hug(a_, c_);
             ExpectPair(a_, State::InitiatingHug, c_, "waiting");
             ExpectPair(c_, State::None, -1, "target unchanged while waiting");
             StepFrames(44, kStep);
             ExpectPair(a_, State::InitiatingHug, c_, "4.8 s");
             // 0.6 s on top of 4.8 s crosses the limit of 5 s.
             StepFrames(6, kStep);
         },
         State::None, State::None, State::None},
        {"refused answer resets the initiator",
         [&] {
             Hug(a_, c_);
             // The arguments are initiator, target and answer; false resets a and leaves c as it
             // was.
             Own(c_).RespondToHugRequestServerRpc.Send(a_, c_, false);
             Settle();
             EXPECT_TRUE(capture_.Contains(Engine::LogLevel::Info, "[PlayerInteraction] Your hug request was rejected"));
         },
         State::None, State::None, State::None},
        {"lift lasts until an end call",
         [&] {
             Lift(a_, b_);
             ExpectPair(a_, State::Lifting, b_, "lifting");
             ExpectPair(b_, State::BeingLifted, a_, "lifted");
             // 200 frames are 20 s, twice the length of a hug, to show that a lift has no time
             // limit of its own.
             StepFrames(200, kStep);
             ExpectPair(b_, State::BeingLifted, a_, "20 s later");
             Own(b_).RequestReleaseFromLift();
             Settle();
         },
         State::None, State::None, State::None},
        {"end from the hugged partner",
         [&] {
             Hug(a_, b_);
             // Either partner may end a hug, not just the one that started it.
             Own(b_).CancelInteraction();
             Settle();
         },
         State::None, State::None, State::None},
        {"end from a player in None changes nothing",
         [&] {
             Lift(a_, b_);
             // c takes part in nothing, so its end call must not reach the lift next to it.
             Own(c_).RequestEndInteraction();
             Settle();
         },
         State::Lifting, State::BeingLifted, State::None},
        {"busy target refused, unanswered",
         [&] {
             Lift(a_, b_);
             // b is being lifted, so the server turns the request down and c never enters the
             // waiting state.
             Own(c_).RequestHugServerRpc.Send(b_);
             Settle();
         },
         State::Lifting, State::BeingLifted, State::None},
        {"self as target refused",
         [&] {
             // Sent straight to the server, to show that the server itself checks for a player
             // that names itself, for hugs and for lifts.
             Own(a_).RequestHugServerRpc.Send(a_);
             Own(c_).RequestLiftServerRpc.Send(c_);
             Settle();
         },
         State::None, State::None, State::None},
        {"an initiator that gives up leaves its target's new interaction alone",
         [&] {
             // a waits for c, but c is still free, so b may lift it. When a then gives up, the
             // server must reset a alone, because c's partner is now b; ending whatever partner a
             // had named would break the lift.
             Hug(a_, c_);
             Lift(b_, c_);
             Own(a_).CancelInteraction();
             Settle();
         },
         State::None, State::Lifting, State::BeingLifted},
    };
    for (const Row& row : rows) {
        capture_.Clear();
        row.act();
        EXPECT_EQ(Server(a_).CurrentState(), row.a) << row.name;
        EXPECT_EQ(Server(b_).CurrentState(), row.b) << row.name;
        EXPECT_EQ(Server(c_).CurrentState(), row.c) << row.name;
        for (std::int32_t id : {a_, b_, c_}) {
            // The owner's copy is compared as well, since input and animation follow that one.
            EXPECT_EQ(Own(id).CurrentState(), Server(id).CurrentState()) << row.name << ": owner copy of " << id;
        }
        for (std::int32_t id : {a_, b_, c_}) {
            // Clears the table for the next row. The state is read again for each player because
            // ending one also frees its partner, who then needs no call.
            if (Server(id).IsInInteraction()) Server(id).EndInteractionServer();
        }
        Settle();
    }
}

TEST_F(PlayerInteractionControllerTest, DistanceAtMostTwoAndAHalf) {
    Place(b_, {2.6f, 0, 0});
    Hug(a_, b_);
    ExpectPair(a_, State::None, -1, "2.6 apart");
    EXPECT_FALSE(capture_.AnyContains("Play hug animation"));
    // 2.5 has an exact float value and a stands at the origin, so this tests the limit itself: the
    // distance may equal it.
    Place(b_, {2.5f, 0, 0});
    Hug(a_, b_);
    ExpectPair(a_, State::Hugging, b_, "exactly 2.5 apart");
}

TEST_F(PlayerInteractionControllerTest, ForgedAnswersAreRefusedAndCountAgainstTheirSender) {
    Hug(a_, c_);  // c never answers
    struct Row {
        const char* name;
        std::int32_t sender, initiator, target;
        bool accepted;
    };
    // a's open offer names c, so the one valid answer comes from c, with a as initiator and c as
    // target. Each row breaks that in a different way, and a refusal counts as an invalid answer
    // just as an acceptance does.
    const Row rows[] = {
        {"b accepts for c", b_, a_, c_, true},
        {"b pulls itself in as a third player", b_, a_, b_, true},
        {"b refuses a's request to c", b_, a_, b_, false},
        {"c answers naming b as the target", c_, a_, b_, true},
    };
    // Each row takes 17 frames, or 1.7 s, so four rows would run past the normal limit of 5 s and
    // end the request that they are meant to leave alone.
    Server(a_).hugRequestTimeout = 1000.0f;
    for (const Row& row : rows) {
        StepFrames(11, kStep);  // a second of its own for each row, so that its line is written
        capture_.Clear();
        // Sent from a copy that the sender does own, so the ownership check lets it pass and the
        // refusal must come from comparing the answer with the open offer.
        Own(row.sender).RespondToHugRequestServerRpc.Send(row.initiator, row.target, row.accepted);
        Settle();
        ExpectPair(a_, State::InitiatingHug, c_, row.name);
        ExpectPair(b_, State::None, -1, row.name);
        ExpectPair(c_, State::None, -1, row.name);
        // Read from the server's own record of who owns the object, not from anything in the call.
        const std::int32_t connection = server_->ServerObject(row.sender)->OwnerConnection().ClientId();
        EXPECT_TRUE(capture_.Contains(Engine::LogLevel::Warning,
                                      fmt::format("[PlayerInteraction] Refused an invalid interaction call on object {} "
                                                  "from connection {}",
                                                  row.sender, connection)))
            << row.name << ": names the sender's own connection";
    }
    // The real target may still accept.
    Own(c_).RespondToHugRequestServerRpc.Send(a_, c_, true);
    Settle();
    ExpectPair(a_, State::Hugging, c_, "c accepts");
}

TEST_F(PlayerInteractionControllerTest, AFloodOfForgedAnswersIsHeldToOneLineAndClosesTheSender) {
    Hug(a_, c_);
    Server(a_).hugRequestTimeout = 1000.0f;
    const std::int32_t attacker = clientB_->LocalConnection().ClientId();
    auto refusals = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : capture_.Texts(Engine::LogLevel::Warning)) {
            if (line.find("Refused an invalid interaction call") != std::string::npos) lines.push_back(line);
        }
        return lines;
    };
    // The calls go out without a frame between them and so fall into one second: one line is
    // written and 49 are held back. They must also stay within the budget for invalid calls,
    // because the sends further down need b's connection open.
    for (int i = 0; i < 50; ++i) Own(b_).RespondToHugRequestServerRpc.Send(a_, b_, true);
    Settle();
    EXPECT_EQ(refusals().size(), 1u) << "one line a second";
    // Waits 1.1 s, so that the next refusal may be logged again and can report how many lines were
    // held back.
    StepFrames(11, kStep);
    capture_.Clear();
    Own(b_).RespondToHugRequestServerRpc.Send(a_, b_, true);
    Settle();
    ASSERT_EQ(refusals().size(), 1u);
    EXPECT_NE(refusals()[0].find("(49 similar lines suppressed)"), std::string::npos) << refusals()[0];
    StepFrames(11, kStep);
    capture_.Clear();
    // One call more than the budget, all in the same second. The server then closes this
    // connection and leaves a's connection and its open request untouched.
    for (int i = 0; i < server_->maxInvalidCallsPerSecond + 1; ++i) Own(b_).RespondToHugRequestServerRpc.Send(a_, b_, true);
    Settle();
    EXPECT_EQ(refusals().size(), 1u);
    EXPECT_FALSE(server_->ServerConnection(attacker).IsValid()) << "the sender went past the budget";
    EXPECT_TRUE(server_->ServerConnection(clientA_->LocalConnection().ClientId()).IsValid());
    EXPECT_EQ(Server(a_).CurrentState(), State::InitiatingHug) << "the honest request stands";
}

TEST_F(PlayerInteractionControllerTest, LateAnswersToRealOffersAreDroppedQuietly) {
    // d is c's second player, so that c's client answers neither offer by itself.
    const std::int32_t d = SpawnPlayer(*server_, clientC_->LocalConnection().ClientId());
    // Places d 1 away from a, within reach, so that a's second offer is accepted for delivery.
    Place(d, {0, 0, 1});
    Hug(a_, c_);
    // Withdraws the first offer, which makes c's coming answer late rather than invented. The
    // second offer to d is then the one that counts.
    Own(a_).CancelInteraction();
    Settle();
    Hug(a_, d);
    ASSERT_EQ(Server(a_).CurrentState(), State::InitiatingHug);
    capture_.Clear();
    Own(c_).RespondToHugRequestServerRpc.Send(a_, c_, true);  // to the offer of a's first request
    Settle();
    // a is waiting again, so looking at its state alone would let c's answer through; the answer
    // must also match the partner of the offer that is open now.
    EXPECT_EQ(Server(a_).CurrentState(), State::InitiatingHug) << "the late answer changes nothing";
    EXPECT_EQ(Server(a_).partnerObjectId.Value(), d);
    ExpectPair(c_, State::None, -1, "c stays out");
    EXPECT_FALSE(capture_.AnyContains("Refused an invalid interaction call")) << "an answer to a real offer is honest";
    On(*clientC_, d).RespondToHugRequestServerRpc.Send(a_, d, true);
    Settle();
    EXPECT_EQ(Server(a_).CurrentState(), State::Hugging) << "the offer standing now is still answered";
}

TEST_F(PlayerInteractionControllerTest, TargetWithoutAnOwnerIsRefused) {
    // Spawned without a connection, so there is no client that could answer a hug offer or act for
    // the lifted player.
    Engine::Net::NetworkObject& ownerless = server_->Spawn("player");
    StepFrames(3, kStep);
    // 0.5 away from a, well within range, so distance cannot be the reason for the refusal.
    Place(ownerless.ObjectId(), {0.5f, 0, 0});
    Hug(a_, ownerless.ObjectId());
    ExpectPair(a_, State::None, -1, "hug of a player without an owner");
    Lift(a_, ownerless.ObjectId());
    ExpectPair(a_, State::None, -1, "lift of a player without an owner");
    EXPECT_EQ(Server(ownerless.ObjectId()).CurrentState(), State::None);
}

TEST_F(PlayerInteractionControllerTest, CallsFromACopyTheSenderDoesNotOwnAreDropped) {
    Lift(a_, b_);
    capture_.Clear();
    // Send returns false on the calling client, as client C owns neither a nor b. The second call
    // uses a_ for both ids, but ownership is decided before the arguments matter.
    EXPECT_FALSE(On(*clientC_, b_).EndInteractionServerRpc.Send());
    EXPECT_FALSE(On(*clientC_, a_).RespondToHugRequestServerRpc.Send(a_, a_, true));
    On(*clientC_, b_).RequestReleaseFromLift();  // not the owner's copy: returns at once
    Settle();
    EXPECT_TRUE(capture_.AnyContains("is not the owner of object"));
    ExpectPair(a_, State::Lifting, b_, "after foreign calls");
}

TEST_F(PlayerInteractionControllerTest, OwnerCopiesLockPlayAndRaiseThroughTheHug) {
    std::vector<State> raised;
    auto subscription = Own(a_).onPlayerStateChanged.Subscribe([&](State s) { raised.push_back(s); });
    auto& lockers = InputLockerSystem::Instance();
    Own(a_).RequestHugServerRpc.Send(b_);
    StepFrames(1, kStep);
    StepFrames(1, kStep);
    Settle();
    // The owner's copy raises each change once and in order, and does not pass through None
    // between waiting and hugging.
    EXPECT_EQ(raised, (std::vector<State>{State::InitiatingHug, State::Hugging}));
    // The owner copies of a and b share this instance, so a total of 1 also shows that being
    // hugged adds no locker of its own.
    EXPECT_EQ(lockers.ActiveLockerCount(), 1) << "initiating_hug went, hugging came";
    EXPECT_TRUE(lockers.IsFullyLocked());
    EXPECT_TRUE(capture_.Contains(Engine::LogLevel::Info, "[InputLockerSystem] Created full locker: initiating_hug, total: 1"));
    // The total is 1 again, not 2: the old locker is released before the new one is created.
    EXPECT_TRUE(capture_.Contains(Engine::LogLevel::Info, "[InputLockerSystem] Created full locker: hugging, total: 1"));
    EXPECT_TRUE(capture_.Contains(
        Engine::LogLevel::Info,
        fmt::format("[PlayerInteraction] State changed: None → InitiatingHug (IsServer: False, IsOwner: True, ObjectId: {})", a_)));
    EXPECT_EQ(BridgeOf(Own(a_)).calls, (std::vector<std::string>{"PlayHug"}));
    EXPECT_EQ(BridgeOf(Own(b_)).calls, (std::vector<std::string>{"PlayBeHugged"}));
    // The expected transform is client B's own copy of a. The copies of a on the other managers
    // are different objects in the same world.
    EXPECT_EQ(BridgeOf(Own(b_)).huggedBy, &clientB_->ClientObject(a_)->GetTransform())
        << "the hugged player is told who hugs it, though the partner id arrives after the state";
    EXPECT_TRUE(BridgeOf(On(*clientC_, a_)).calls.empty()) << "other copies play nothing";
    Own(a_).CancelInteraction();
    Settle();
    EXPECT_EQ(lockers.ActiveLockerCount(), 0);
    EXPECT_EQ(BridgeOf(Own(a_)).calls.back(), "PlayStopHugging");
    EXPECT_EQ(BridgeOf(Own(b_)).calls.back(), "PlayStopHugging");
    EXPECT_EQ(raised.back(), State::None);
}

TEST_F(PlayerInteractionControllerTest, EveryCopyOfALiftedPlayerAttachesOnceAndReleases) {
    // What one client's copy of the lifted player raised. Counts are kept instead of flags, so
    // that attaching twice would be noticed.
    struct Seen {
        int disabled = 0, enabled = 0, attached = 0, cleared = 0, delayed = 0;
        Engine::Transform* lifter = nullptr;
        glm::vec3 offset{0};
    };
    // Sized before the loop, because the callbacks keep references to the elements; adding
    // elements later could move them and leave those references dangling.
    std::vector<Seen> seen(3);
    std::vector<Engine::Subscription> subscriptions;
    Engine::Net::NetworkManager* clients[] = {clientA_, clientB_, clientC_};
    for (int i = 0; i < 3; ++i) {
        auto& copy = On(*clients[i], b_);
        Seen& s = seen[i];
        subscriptions.push_back(copy.onControllerEnabled.Subscribe([&s](bool on) { (on ? s.enabled : s.disabled)++; }));
        // One event reports both ends of the lift: a transform when the player is attached, and
        // null when it is let go.
        subscriptions.push_back(copy.onLifterTransform.Subscribe([&s](Engine::Transform* t, glm::vec3 offset, glm::quat) {
            if (t != nullptr) {
                ++s.attached;
                s.lifter = t;
                s.offset = offset;
            } else {
                ++s.cleared;
            }
        }));
        subscriptions.push_back(copy.onDelayLifted.Subscribe([&s](float, float) { ++s.delayed; }));
    }
    // Hung on client C's copy, which is not the owner's, to show that other copies also switch it
    // off and on again.
    Engine::SceneObject& squeeze = Engine::SceneObject::Create("Squeeze", &On(*clientC_, b_).GetTransform());
    On(*clientC_, b_).characterSqueeze = &squeeze;
    Lift(a_, b_);
    EXPECT_FALSE(squeeze.ActiveSelf()) << "off while lifted";
    for (int i = 0; i < 3; ++i) {
        // State and partner id arrive separately, yet together they must attach the player just
        // once.
        EXPECT_EQ(seen[i].attached, 1) << i;
        EXPECT_EQ(seen[i].disabled, 1) << i;
        // Each client must attach the player to its own copy of the lifter, never to one that
        // belongs to another manager.
        EXPECT_EQ(seen[i].lifter, &clients[i]->ClientObject(a_)->GetTransform()) << i;
        EXPECT_EQ(seen[i].offset, glm::vec3(0, 1.5f, 0.5f));
    }
    EXPECT_EQ(BridgeOf(Own(b_)).calls, (std::vector<std::string>{"PlayLifted"}));
    EXPECT_EQ(BridgeOf(Own(a_)).calls, (std::vector<std::string>{"PlayLifting"}));
    EXPECT_TRUE(InputLockerSystem::Instance().IsInputLocked());
    EXPECT_FALSE(InputLockerSystem::Instance().IsFullyLocked()) << "being lifted blocks movement only";

    std::vector<std::pair<Engine::Transform*, float>> ik;
    auto ikSubscription = Own(b_).onLiftedIK.Subscribe([&](Engine::Transform* bone, float dt) { ik.emplace_back(bone, dt); });
    // The call passes its delta time on unchanged and gives the lift bone of the lifter as client
    // B sees it.
    Own(b_).UpdateAfterIK(0.25f);
    ASSERT_EQ(ik.size(), 1u);
    EXPECT_EQ(ik[0].first, On(*clientB_, a_).liftBone.Get()) << "the lifter's bone";
    EXPECT_EQ(ik[0].second, 0.25f);

    // This time the lifter ends it; the table test ends a lift from the lifted side.
    Own(a_).ReleaseLiftedPlayer();
    Settle();
    EXPECT_TRUE(squeeze.ActiveSelf());
    // Index 0 is client A's copy of b, which it does not own, and index 1 is the owner's copy on
    // client B, which lands without the delay.
    EXPECT_EQ(seen[0].delayed, 1) << "copies other than the owner's wait before landing";
    EXPECT_EQ(seen[1].delayed, 0);
    for (int i = 0; i < 3; ++i) EXPECT_GE(seen[i].enabled, 1) << i;
    // The origin is where the lifter was placed; b itself had been placed at x = 1.
    EXPECT_TRUE(capture_.AnyContains("[PlayerInteraction] Releasing at position: (0.00, 0.00, 0.00)"));
    EXPECT_EQ(BridgeOf(Own(b_)).calls.back(), "PlayStopLifted");
    EXPECT_EQ(BridgeOf(Own(a_)).calls.back(), "PlayStopLifting");
    EXPECT_FALSE(InputLockerSystem::Instance().IsInputLocked());
}

TEST_F(PlayerInteractionControllerTest, LiftedPlayerWhosePartnerIsGoneEndsFromUpdateAfterIK) {
    Lift(a_, b_);
    // Clears the resolved partner on two clients but leaves the state alone, which imitates a
    // lifter that vanished without an end call.
    for (auto* client : {clientB_, clientC_}) On(*client, b_).partnerNetworkObject = nullptr;
    On(*clientC_, b_).UpdateAfterIK(0.1f);
    Settle();
    ExpectPair(b_, State::BeingLifted, a_, "a copy that is not the owner's sends nothing");
    EXPECT_TRUE(BridgeOf(On(*clientC_, b_)).calls.empty());
    std::vector<std::string> toasts;
    auto subscription = Own(b_).sendToast.Subscribe([&](const std::string& text) { toasts.push_back(text); });
    // Called twice with one frame between, before the new state has come back. The toast must
    // appear once, though the end request may be sent again.
    Own(b_).UpdateAfterIK(0.1f);
    StepFrames(1, kStep);
    Own(b_).UpdateAfterIK(0.1f);  // the end call is not through yet: asked again, told once
    Settle();
    ExpectPair(b_, State::None, -1, "the owner's copy ended it");
    EXPECT_EQ(toasts, std::vector<std::string>{"对方已离开互动区域"});
    ExpectPair(a_, State::None, -1, "both");
}

TEST_F(PlayerInteractionControllerTest, DespawnedOrDisconnectedPartnerEndsTheInteractionAndFreesInput) {
    Lift(a_, b_);
    ASSERT_TRUE(InputLockerSystem::Instance().IsInputLocked());
    // Removing the lifter's object on the server must free b without a call from either player,
    // and must also release b's movement locker.
    server_->Despawn(*server_->ServerObject(a_));
    Settle();
    EXPECT_EQ(Server(b_).CurrentState(), State::None);
    EXPECT_EQ(Own(b_).CurrentState(), State::None);
    EXPECT_FALSE(InputLockerSystem::Instance().IsInputLocked());

    Hug(c_, b_);
    Own(b_).RespondToHugRequestServerRpc.Send(c_, b_, true);  // c's client does not answer itself
    Settle();
    ASSERT_EQ(Server(b_).CurrentState(), State::BeingHugged);
    ASSERT_TRUE(InputLockerSystem::Instance().IsFullyLocked()) << "c's copy holds its hugging locker";
    // The client goes away in the middle of a hug and sends no end call, so the server has to
    // notice the lost connection and free the partner itself.
    clientC_->StopClient();
    Settle();
    EXPECT_EQ(Server(b_).CurrentState(), State::None);
    EXPECT_EQ(Own(b_).CurrentState(), State::None);
    EXPECT_EQ(InputLockerSystem::Instance().ActiveLockerCount(), 0) << "the gone client's copy released its locker";
}

TEST_F(PlayerInteractionControllerTest, MagicCoolDownCountsOnlyWhereNoServerRuns) {
    Own(a_).magicCoolDown = 1.0f;
    Server(a_).magicCoolDown = 1.0f;
    StepFrames(15, kStep);
    // 15 frames of 0.1 s take 1.5 from the client's value, so 1 becomes -0.5. The tolerance allows
    // for rounding in the repeated subtraction.
    EXPECT_NEAR(Own(a_).magicCoolDown, -0.5f, 1e-4f) << "no lower bound";
    EXPECT_EQ(Server(a_).magicCoolDown, 1.0f);
}

// Has its own fixture because these tests need a host instead of the server and three clients that
// the larger fixture starts.
class PlayerInteractionHostTest : public InteractionFixture {};

TEST_F(PlayerInteractionHostTest, HostRunsTheStateHookTwiceButAttachesAndLocksOnce) {
    Engine::Net::NetworkManager& host = Make("Host");
    ASSERT_TRUE(host.StartHost("memory", 0));
    StepFrames(4, kStep);
    Engine::Net::NetworkManager& client = StartClient(host);
    const std::int32_t mine = SpawnPlayer(host, host.LocalConnection().ClientId());
    const std::int32_t theirs = SpawnPlayer(host, client.LocalConnection().ClientId());
    Place(mine, {0, 0, 0});
    Place(theirs, {1, 0, 0});
    // On a host one object stands for both the server's and the client's copy, so subscribing here
    // catches what either run of the state hook raises.
    auto& hostCopy = *PlayerInteractionController::Of(host.ServerObject(mine));
    int disabled = 0, attached = 0;
    auto s1 = hostCopy.onControllerEnabled.Subscribe([&](bool on) { disabled += on ? 0 : 1; });
    auto s2 = hostCopy.onLifterTransform.Subscribe([&](Engine::Transform* t, glm::vec3, glm::quat) { attached += t ? 1 : 0; });
    Engine::LogCapture capture;
    hostCopy.magicCoolDown = 1.0f;
    // The remote player lifts the host's player, which makes the host's copy the lifted one that
    // has to attach and lock.
    On(client, theirs).RequestLiftServerRpc.Send(mine);
    StepFrames(4, kStep);
    EXPECT_EQ(hostCopy.magicCoolDown, 1.0f) << "a host runs a server: no count-down there";
    ASSERT_EQ(hostCopy.CurrentState(), State::BeingLifted);
    // The two log lines differ in IsServer alone and show that the hook did run twice; the counts
    // below show that its effects came once.
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info,
        fmt::format("[PlayerInteraction] State changed: None → BeingLifted (IsServer: True, IsOwner: True, ObjectId: {})", mine)));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info,
        fmt::format("[PlayerInteraction] State changed: None → BeingLifted (IsServer: False, IsOwner: True, ObjectId: {})", mine)));
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(InputLockerSystem::Instance().ActiveLockerCount(), 1);
    EXPECT_EQ(BridgeOf(hostCopy).calls, (std::vector<std::string>{"PlayLifted"}));
    // The active count alone would not reveal a locker that was released and made again by the
    // second run, so the creation lines are counted as well.
    const std::vector<std::string> texts = capture.Texts();
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& line) {
                  return line.find("Created movement-only locker: being_lifted") != std::string::npos;
              }), 1);
}


// Clients that join while players interact: a late joiner's copies, and a target whose client
// does not observe the initiator yet.
class PlayerInteractionJoinTest : public InteractionFixture {
protected:
    // Keeps each lifter passed in, in order, so that a repeated attachment or a wrong transform
    // can be seen.
    struct Seen {
        int disabled = 0;
        std::vector<Engine::Transform*> lifters;
    };
    void SetUp() override {
        InteractionFixture::SetUp();
        server_ = &StartServer();
        clientA_ = &StartClient(*server_);
        clientB_ = &StartClient(*server_);
    }
    std::int32_t Spawn(Engine::Net::NetworkManager& owner, const glm::vec3& at) {
        const std::int32_t id = SpawnPlayer(*server_, owner.LocalConnection().ClientId());
        Place(id, at);
        return id;
    }
    /// Records what each player copy that the manager builds raises, from before its spawn.
    Testing::PlayerBuilt Recorder() {
        // Runs on each new copy before it is spawned, which is needed because a late joiner's copy
        // can raise its events during the spawn itself. The map keeps references to its elements
        // valid while others are added, so the callbacks may hold on to them.
        return [this](PlayerInteractionController& copy) {
            Seen& seen = seen_[&copy];
            subscriptions_.push_back(copy.onControllerEnabled.Subscribe([&seen](bool on) { seen.disabled += on ? 0 : 1; }));
            subscriptions_.push_back(copy.onLifterTransform.Subscribe([&seen](Engine::Transform* lifter, glm::vec3, glm::quat) {
                if (lifter != nullptr) seen.lifters.push_back(lifter);
            }));
        };
    }

    Engine::Net::NetworkManager* server_ = nullptr;
    Engine::Net::NetworkManager *clientA_ = nullptr, *clientB_ = nullptr;
    std::map<const PlayerInteractionController*, Seen> seen_;
    std::vector<Engine::Subscription> subscriptions_;
};

TEST_F(PlayerInteractionJoinTest, ALateJoinerAttachesEveryLiftedPlayerInEitherSpawnOrder) {
    struct Row {
        const char* name;
        std::int32_t lifter, lifted;
    };
    // Object ids are the spawn order, and a joiner is sent the objects in that order.
    const std::int32_t first = Spawn(*clientA_, {0, 0, 0});
    // The pairs stand 1 apart inside and at least 9 apart from each other, so both lifts are
    // within range and cannot mix.
    const std::int32_t second = Spawn(*clientB_, {1, 0, 0});
    const std::int32_t third = Spawn(*clientB_, {10, 0, 0});
    const std::int32_t fourth = Spawn(*clientA_, {11, 0, 0});
    const Row rows[] = {
        {"lifter spawned first", first, second},
        {"lifted player spawned first", fourth, third},
    };
    for (const Row& row : rows) {
        Engine::Net::NetworkManager& owner = On(*clientA_, row.lifter).IsOwner() ? *clientA_ : *clientB_;
        On(owner, row.lifter).RequestLiftServerRpc.Send(row.lifted);
    }
    StepFrames(6, kStep);
    // Joins after both lifts are in place, so it never sees a change from None; its copies must
    // attach from the state they are spawned with.
    Engine::Net::NetworkManager& late = StartClient(*server_, Recorder());
    StepFrames(6, kStep);
    for (const Row& row : rows) {
        PlayerInteractionController& lifted = On(late, row.lifted);
        ASSERT_EQ(lifted.CurrentState(), PlayerInteractionState::BeingLifted) << row.name;
        Engine::Net::NetworkObject* lifter = late.ClientObject(row.lifter);
        // In the second row the lifted player is spawned while its lifter does not exist here yet,
        // so the partner must be resolved once the lifter arrives.
        EXPECT_EQ(lifted.partnerNetworkObject.Get(), lifter) << row.name;
        const Seen& seen = seen_[&lifted];
        EXPECT_EQ(seen.disabled, 1) << row.name;
        // Comparing the whole list checks the right transform and a single attachment together.
        EXPECT_EQ(seen.lifters, std::vector<Engine::Transform*>{&lifter->GetTransform()}) << row.name;
        std::vector<Engine::Transform*> bones;
        auto ik = lifted.onLiftedIK.Subscribe([&](Engine::Transform* bone, float) { bones.push_back(bone); });
        lifted.UpdateAfterIK(0.1f);
        EXPECT_EQ(bones, std::vector<Engine::Transform*>{On(late, row.lifter).liftBone.Get()}) << row.name;
    }
}

TEST_F(PlayerInteractionJoinTest, ALiftedCopyWhoseLifterIsNotHereSwitchesItsControllerOffAnyway) {
    // Connections after b's do not observe the lifter.
    class UpToConnection : public Engine::Net::ObserverCondition {
    public:
        explicit UpToConnection(std::int32_t last) : last_(last) {}
        bool ConditionMet(const Engine::Net::NetworkObject&, const Engine::Net::NetworkConnection& connection,
                          bool& processed) const override {
            processed = true;
            // The limit is b's connection id, so a and b go on seeing the lifter while a client
            // with a higher id does not.
            return connection.ClientId() <= last_;
        }

    private:
        std::int32_t last_;
    };
    const std::int32_t lifter = Spawn(*clientA_, {0, 0, 0});
    const std::int32_t lifted = Spawn(*clientB_, {1, 0, 0});
    server_->ServerObject(lifter)->Owner().AddComponent<Engine::Net::NetworkObserver>().conditions.push_back(
        std::make_shared<UpToConnection>(clientB_->LocalConnection().ClientId()));
    On(*clientA_, lifter).RequestLiftServerRpc.Send(lifted);
    StepFrames(6, kStep);
    Engine::Net::NetworkManager& late = StartClient(*server_, Recorder());
    StepFrames(6, kStep);
    // Confirms the setup: without this the checks below could pass or fail for the wrong reason.
    ASSERT_EQ(late.ClientObject(lifter), nullptr);
    PlayerInteractionController& copy = On(late, lifted);
    ASSERT_EQ(copy.CurrentState(), PlayerInteractionState::BeingLifted);
    // Switching the controller off must not wait for the partner; otherwise this copy would keep
    // moving by itself although its state says that it is lifted.
    EXPECT_EQ(seen_[&copy].disabled, 1);
    EXPECT_TRUE(seen_[&copy].lifters.empty());
}

TEST_F(PlayerInteractionJoinTest, AHugOfferWaitsUntilTheTargetsClientObservesTheInitiator) {
    Engine::Net::NetworkManager& target = Make("Joining");
    // Keeps the client connected but not yet observing objects until the start scenes are reported
    // as loaded further down. Set before the client starts, since it acts on connecting.
    target.startScenesLoadedOnConnect = false;
    ASSERT_TRUE(target.StartClient("memory", server_->ServerPort()));
    StepFrames(4, kStep);
    const std::int32_t initiator = Spawn(*clientA_, {0, 0, 0});
    const std::int32_t hugged = Spawn(target, {1, 0, 0});
    Engine::LogCapture capture;
    On(*clientA_, initiator).RequestHugServerRpc.Send(hugged);
    StepFrames(6, kStep);
    // The server has accepted the request and keeps a waiting, even though the target's client
    // cannot receive the offer yet.
    ASSERT_EQ(On(*server_, initiator).CurrentState(), PlayerInteractionState::InitiatingHug);
    EXPECT_FALSE(capture.AnyContains("does not observe the object")) << "the offer waits instead of being lost";
    target.SetStartScenesLoaded();
    // Twelve frames in all are 1.2 s, well before an unanswered request would time out at 5 s. The
    // target's client answers by itself here, as its first object is a player.
    StepFrames(6, kStep);
    EXPECT_EQ(On(*server_, initiator).CurrentState(), PlayerInteractionState::Hugging) << "offered and answered at once";
    EXPECT_EQ(On(*server_, hugged).CurrentState(), PlayerInteractionState::BeingHugged);
    EXPECT_EQ(On(*clientA_, initiator).CurrentState(), PlayerInteractionState::Hugging);
}

}  // namespace
}  // namespace GameCode::Character
