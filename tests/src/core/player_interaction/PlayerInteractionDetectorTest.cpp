/*
 * Runs one server and two clients in a single process and tests how a player's partner for a hug
 * or lift is picked and when a request is refused. A test places players around a, sets flags or
 * scale on client A's copies or a state on the server, then sends a request from a's controller on
 * client A. The result is read from two sides: the partner id that the server holds for a, and the
 * toasts that a's controller raised on client A. Interactions live on the server, so frames must
 * be stepped before the clients can see a change made there.
 */
#include "src/core/player_interaction/PlayerInteractionDetector.h"

#include <gtest/gtest.h>

#include "tests/src/core/player_interaction/InteractionRig.h"

namespace GameCode::Character {
namespace {

using State = PlayerInteractionState;
using Testing::InteractionFixture;

// Player a on client A facing +Z at the origin; b, c and the others belong to client B.
class InteractionChecksFixture : public InteractionFixture {
protected:
    // The order matters: the clients' ids are needed to assign owners, and frames are stepped
    // after the spawns because Mine() looks up client A's copy of a, which has to exist before its
    // toasts can be subscribed to.
    void SetUp() override {
        InteractionFixture::SetUp();
        server_ = &StartServer();
        clientA_ = &StartClient(*server_);
        clientB_ = &StartClient(*server_);
        const std::int32_t ownerB = clientB_->LocalConnection().ClientId();
        a_ = SpawnPlayer(*server_, clientA_->LocalConnection().ClientId());
        b_ = SpawnPlayer(*server_, ownerB);
        c_ = SpawnPlayer(*server_, ownerB);
        bare_ = server_->Spawn("barePlayer", server_->ServerConnection(ownerB)).ObjectId();
        dummy_ = server_->Spawn("dummy", server_->ServerConnection(ownerB)).ObjectId();
        StepFrames(3, kStep);
        Place(a_, {0, 0, 0});
        for (std::int32_t id : {b_, c_, bare_, dummy_}) Place(id, {0, 0, -10});  // out of range
        toasts_ = Mine().sendToast.Subscribe([this](const std::string& text) { shown_.push_back(text); });
    }

    PlayerInteractionController& Mine() { return On(*clientA_, a_); }
    /// Client A's copy of another player.
    PlayerInteractionController& Seen(std::int32_t id) { return On(*clientA_, id); }
    // Flags set here sit on client A's copy of the target, which is where the rows below arrange a
    // target's riding, question or tutorial state.
    Testing::RecordingBridge& SeenBridge(std::int32_t id) { return BridgeOf(Seen(id)); }

    /// Requests, settles, and reports whether the server took a request from a for the target
    /// (any target when -1); then resets everyone.
    bool Request(bool hug = true, std::int32_t target = -1) {
        // Emptied at the start and not at the end, so a caller can still read this request's
        // toasts after the return.
        shown_.clear();
        // A row may already have given a a partner. With c set beforehand and the request refused,
        // the id is c both before and after, so the result is false although a partner is present.
        const std::int32_t before = On(*server_, a_).partnerObjectId.Value();
        hug ? Mine().RequestHugInteraction() : Mine().RequestLiftInteraction();
        StepFrames(6, kStep);
        const std::int32_t partner = On(*server_, a_).partnerObjectId.Value();
        // With target -1, a change to -1 does not count: losing a partner during the frames is not
        // a request taken.
        const bool taken = partner != before && (target == -1 ? partner != -1 : partner == target);
        for (std::int32_t id : {a_, b_, c_, bare_}) {
            if (On(*server_, id).IsInInteraction()) On(*server_, id).EndInteractionServer();
        }
        // Lets the ended interactions reach the clients, so that the next request does not start
        // from a stale busy state.
        StepFrames(3, kStep);
        return taken;
    }

    Engine::Net::NetworkManager* server_ = nullptr;
    Engine::Net::NetworkManager *clientA_ = nullptr, *clientB_ = nullptr;
    // Object ids, shared by the server and both clients: the same id finds the matching copy on
    // any of them. -1 means not spawned yet.
    std::int32_t a_ = -1, b_ = -1, c_ = -1, bare_ = -1, dummy_ = -1;
    std::vector<std::string> shown_;
    // Declared after shown_, so it is destroyed first; the subscribed callback writes to shown_.
    Engine::Subscription toasts_;
};

class PlayerInteractionDetectorTest : public InteractionChecksFixture {};

TEST_F(PlayerInteractionDetectorTest, NearestInFrontWithinRadiusAndTheFirstColliderOnATie) {
    auto& detector = *clientA_->ClientObject(a_)->Owner().GetComponent<PlayerInteractionDetector>();
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), nullptr) << "nobody in range; own collider skipped";
    Place(b_, {0, 0, -1});
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), nullptr) << "behind, though the only one";
    Place(b_, {1.8f, 0, 1.0f});  // 61 degrees off the facing
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), nullptr);
    Place(b_, {0, 0, 2.5f});
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), nullptr) << "beyond 2 + the collider's reach";
    // Both stand 45 degrees off the facing at a distance of about 1.41. Together with the refusal
    // at 61 degrees above, this puts the facing limit between the two angles.
    Place(b_, {1, 0, 1});
    Place(c_, {-1, 0, 1});
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), clientA_->ClientObject(b_)) << "tie: b's collider came first";
    // Swapping sides keeps the tie but would change the answer if it depended on left or right.
    Place(b_, {-1, 0, 1});
    Place(c_, {1, 0, 1});
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), clientA_->ClientObject(b_)) << "still b, wherever it stands";
    // c is now about 1.12 away against b's 1.41, so distance outweighs collider order.
    Place(c_, {0.5f, 0, 1});
    EXPECT_EQ(detector.GetNearestInteractablePlayer(), clientA_->ClientObject(c_)) << "strictly nearer wins";
    EXPECT_TRUE(detector.IsPlayerInRange(clientA_->ClientObject(c_)));
    EXPECT_FALSE(detector.IsPlayerInRange(clientA_->ClientObject(dummy_)));
    EXPECT_FALSE(detector.IsPlayerInRange(nullptr));
    auto& serverDetector = *server_->ServerObject(a_)->Owner().GetComponent<PlayerInteractionDetector>();
    EXPECT_EQ(serverDetector.GetNearestInteractablePlayer(), nullptr) << "no client side on a dedicated server";
}

TEST_F(PlayerInteractionDetectorTest, CheckTableInOrder) {
    // sent is compared with what Request() returns. hug comes last with a default, so a row leaves
    // it out unless it asks for a lift.
    struct Row {
        const char* name;
        std::function<void()> arrange;
        const char* toast;  // nullptr: none
        bool sent;
        bool hug = true;
    };
    const glm::vec3 front{0, 0, 1};
    // Returns a callable, hence the second pair of parentheses in target(b_)(). id is captured by
    // value because the parameter is gone by the time the callable runs.
    auto target = [&](std::int32_t id) { return [&, id] { Place(id, front); }; };
    // Flags and scales are set on client A's copies and count at once, while SetState on the
    // server is followed by three frames so client A sees it. The scale limits are inclusive and
    // differ: a may be at most 1.001 and the target at most 1.2, so 1.1 stops a but would pass on
    // a target. The first two rows show that a's own state is refused with a toast even when
    // nobody is in range, whereas a missing target alone stays silent.
    const Row rows[] = {
        {"nobody in range, no refusal", [] {}, nullptr, false},
        {"nobody in range but dancing", [&] { Mine().IsDancing = true; }, "当前状态无法互动。", false},
        {"1 self in an interaction", [&] { target(b_)(); On(*server_, a_).SetState(State::Lifting, c_); StepFrames(3, kStep); },
         "你正在和其他玩家互动中，无法再进行互动了", false},
        {"2 self dancing", [&] { target(b_)(); Mine().IsDancing = true; }, "当前状态无法互动。", false},
        {"3 self scale exactly 1.001 passes", [&] { target(b_)(); Mine().GetTransform().SetLocalScale(glm::vec3(1.001f)); },
         nullptr, true},
        {"3 self scale above 1.001", [&] { target(b_)(); Mine().GetTransform().SetLocalScale(glm::vec3(1.0011f)); },
         "你正在施法中，请等施法结束再互动", false},
        {"4 self riding", [&] { target(b_)(); BridgeOf(Mine()).riding = true; }, "你正在坐骑上，无法进行互动", false},
        {"6 target without a controller passes", [&] { target(dummy_)(); }, nullptr, true},
        {"7 target in an interaction",
         [&] { target(b_)(); On(*server_, b_).SetState(State::Lifting, c_); StepFrames(3, kStep); },
         "对方正在和其他玩家互动中，无法再进行互动了", false},
        {"8 target dancing", [&] { target(b_)(); Seen(b_).IsDancing = true; }, "当前状态无法互动。", false},
        {"9 target scale 1.2 passes", [&] { target(b_)(); Seen(b_).GetTransform().SetLocalScale(glm::vec3(1.2f)); }, nullptr, true},
        {"9 target scale above 1.2", [&] { target(b_)(); Seen(b_).GetTransform().SetLocalScale(glm::vec3(1.2001f)); },
         "对方正在施法中，请等施法结束再互动", false},
        {"10 target without a bridge passes riding and tutorial", [&] { target(bare_)(); }, nullptr, true, false},
        {"11 target riding", [&] { target(b_)(); SeenBridge(b_).riding = true; }, "对方正在坐骑上，无法进行互动", false},
        {"12 target has not finished the tutorial", [&] { target(b_)(); SeenBridge(b_).finishedTutorial = false; },
         "当前状态无法互动。", false},
        {"all clear", [&] { target(b_)(); }, nullptr, true},
        // Where two rows hold, the earlier one decides.
        {"3 before 4: casting and riding",
         [&] { target(b_)(); Mine().GetTransform().SetLocalScale(glm::vec3(1.1f)); BridgeOf(Mine()).riding = true; },
         "你正在施法中，请等施法结束再互动", false},
        {"4 before 7: riding towards a busy target",
         [&] { target(b_)(); BridgeOf(Mine()).riding = true; On(*server_, b_).SetState(State::Lifting, c_); StepFrames(3, kStep); },
         "你正在坐骑上，无法进行互动", false},
        {"7 before 11: the target is busy and riding",
         [&] { target(b_)(); SeenBridge(b_).riding = true; On(*server_, b_).SetState(State::Lifting, c_); StepFrames(3, kStep); },
         "对方正在和其他玩家互动中，无法再进行互动了", false},
        {"9 before 11: the target is casting and riding",
         [&] { target(b_)(); Seen(b_).GetTransform().SetLocalScale(glm::vec3(1.3f)); SeenBridge(b_).riding = true; },
         "对方正在施法中，请等施法结束再互动", false},
    };
    // The server's copy of the dummy has a controller below it, so that the server takes every
    // request that reaches it: whether a request was sent is the checks' own answer.
    Engine::SceneObject& stand = Engine::SceneObject::Create("Stand", &server_->ServerObject(dummy_)->GetTransform());
    // Added on the server's object alone, so client A's copy still has no controller and the row
    // for check 6 keeps its meaning.
    stand.AddComponent<PlayerInteractionController>();
    for (const Row& row : rows) {
        row.arrange();
        const bool sent = Request(row.hug);
        EXPECT_EQ(sent, row.sent) << row.name;
        // Compares the whole list: a row with a text expects exactly one toast, and a row with
        // nullptr expects none.
        EXPECT_EQ(shown_, row.toast ? std::vector<std::string>{row.toast} : std::vector<std::string>{}) << row.name;
        // Undo the row.
        Mine().IsDancing = false;
        // Request() ends interactions on the server but leaves these flags and scales alone. A
        // leftover riding flag on a, for example, would refuse the rows that follow.
        Seen(b_).IsDancing = false;
        Mine().GetTransform().SetLocalScale(glm::vec3(1));
        Seen(b_).GetTransform().SetLocalScale(glm::vec3(1));
        BridgeOf(Mine()).riding = false;
        SeenBridge(b_).riding = false;
        SeenBridge(b_).finishedTutorial = true;
        // Clears the spot in front of a. If b stayed at (0, 0, 1), it would tie with the dummy
        // placed there later, and the collider order could pick the wrong target.
        for (std::int32_t id : {b_, c_, bare_, dummy_}) Place(id, {0, 0, -10});
    }
}

TEST_F(PlayerInteractionDetectorTest, TargetInAQuestionIsRefusedWithTheRequestsOwnText) {
    Place(b_, {0, 0, 1});
    // The same flag yields a different text for a hug and for a lift, so both kinds are requested
    // while it is set.
    SeenBridge(b_).inQuestion = true;
    EXPECT_FALSE(Request(true));
    EXPECT_EQ(shown_, std::vector<std::string>{"角色处于忙碌状态中，无法发起拥抱"});
    EXPECT_FALSE(Request(false));
    EXPECT_EQ(shown_, std::vector<std::string>{"对方当前无法被举起"});
    SeenBridge(b_).inQuestion = false;
    EXPECT_TRUE(Request(false)) << "a lift goes through once the question is over";
    On(*clientB_, b_).RequestHugInteraction();  // not a's copy: b's owner has nobody in front
    // shown_ was emptied by the lift request above and collects from a's controller on client A,
    // so a request made through b's own controller must leave it empty.
    EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace GameCode::Character
