// Trigger-enter events in the fixed step.
#include "engine/physics/PhysicsScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/SphereCollider.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

// Also set as the fixed delta in SetUp, which is what makes one frame equal one fixed step.
constexpr float kFixedFrame = 0.02f;  // one fixed step per frame

// Writes what it receives to a log shared by all listeners, so the order of events across objects
// can be checked. log must be set before the first event, since it is used without a null check.
class Listener : public Component {
public:
    std::vector<std::string>* log = nullptr;
    bool logFixed = false;
    void OnTriggerEnter(Component& other) override { log->push_back(Name() + " < " + other.Name()); }
    void FixedUpdate() override {
        if (logFixed) log->push_back(Name() + " fixed");
    }
};

class PhysicsSceneTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Time::SetFixedDeltaTime(kFixedFrame);
        SceneObject& zone = SceneObject::Create("zone");
        zone.AddComponent<BoxCollider>().isTrigger = true;  // 1 x 1 x 1 around the origin
        zone.AddComponent<Listener>().log = &log_;
        ball_ = &SceneObject::Create("ball");
        // Far outside the zone. The box reaches 0.5 from the origin and the ball has radius 0.5,
        // so along an axis they touch when the centres are less than 1 apart.
        ball_->GetTransform().SetPosition({-5, 0, 0});
        ball_->AddComponent<SphereCollider>().SetRadius(0.5f);
        ball_->AddComponent<Listener>().log = &log_;
    }
    void Step() { StepFrames(1, kFixedFrame); }

    std::vector<std::string> log_;
    SceneObject* ball_ = nullptr;
};

TEST_F(PhysicsSceneTest, EnteringReportsOnceToBothObjectsBeforeFixedUpdate) {
    ball_->GetComponent<Listener>()->logFixed = true;
    Step();  // starts the components
    // Drops whatever the starting frame logged; the next step is the baseline with no contact.
    log_.clear();
    Step();
    EXPECT_EQ(log_, (std::vector<std::string>{"ball fixed"}));

    log_.clear();
    ball_->GetTransform().SetPosition({-0.95f, 0, 0});  // 0.05 into the zone's face
    Step();
    // Both sides hear of the contact before the fixed update of the same step.
    EXPECT_EQ(log_, (std::vector<std::string>{"zone < ball", "ball < zone", "ball fixed"}));

    log_.clear();
    ball_->GetTransform().SetPosition({0, 0, 0});  // still touching: nothing new
    Step();
    EXPECT_EQ(log_, (std::vector<std::string>{"ball fixed"}));

    ball_->GetComponent<Listener>()->logFixed = false;
    log_.clear();
    // The ball's edge is now at -0.55, outside the face at -0.5. Leaving logs nothing, but it ends
    // the contact so that the next touch counts as new.
    ball_->GetTransform().SetPosition({-1.05f, 0, 0});  // 0.05 clear of it
    Step();
    // Enters through the top this time: the ball's lowest point is 0.4, below the face at 0.5.
    ball_->GetTransform().SetPosition({0, 0.9f, 0});
    Step();
    EXPECT_EQ(log_, (std::vector<std::string>{"zone < ball", "ball < zone"}));
}

TEST_F(PhysicsSceneTest, ReenablingInsideEntersAgain) {
    ball_->GetTransform().SetPosition({0, 0, 0});
    Step();
    // Removes the first enter, so the entries checked below can only come from the re-enabling.
    log_.clear();
    ball_->GetComponent<SphereCollider>()->SetEnabled(false);
    // This step runs without the collider and ends the contact; the ball itself never moves.
    Step();
    ball_->GetComponent<SphereCollider>()->SetEnabled(true);
    Step();
    EXPECT_EQ(log_, (std::vector<std::string>{"zone < ball", "ball < zone"}));
}

TEST_F(PhysicsSceneTest, NoFixedStepNoEvents) {
    ball_->GetTransform().SetPosition({0, 0, 0});
    // A quarter of 0.02 is 0.005, too little for a fixed step, so the overlap goes unreported.
    StepFrames(1, kFixedFrame / 4);
    EXPECT_TRUE(log_.empty());
    // Brings the total to 0.025, enough for one step. Stopping at exactly 0.02 would leave the
    // result to float rounding.
    StepFrames(4, kFixedFrame / 4);
    EXPECT_EQ(log_.size(), 2u);
}

TEST_F(PhysicsSceneTest, TwoTouchingTriggersReportOncePerSide) {
    SceneObject& other = SceneObject::Create("other");
    // The capsule's side reaches from 0.9 back to 0.45, which is 0.05 inside the zone's face at
    // 0.5.
    other.GetTransform().SetPosition({0.9f, 0, 0});
    auto& capsule = other.AddComponent<CapsuleCollider>();
    capsule.SetRadius(0.45f);
    capsule.isTrigger = true;
    other.AddComponent<Listener>().log = &log_;
    Step();
    // Each of the two is a trigger for the other, yet the pair is reported once and not once per
    // trigger.
    EXPECT_EQ(log_, (std::vector<std::string>{"zone < other", "other < zone"}));
}

TEST_F(PhysicsSceneTest, NonTriggersTouchingEachOtherReportNothing) {
    // The ball's collider is not a trigger either, so the overlapping pair now has none.
    SceneObject::Find("zone")->GetComponent<BoxCollider>()->isTrigger = false;
    ball_->GetTransform().SetPosition({0, 0, 0});
    Step();
    EXPECT_TRUE(log_.empty());
}

TEST_F(PhysicsSceneTest, AReceiverDestroyedByAnEarlierCallbackHearsNothing) {
    struct Destroyer : Component {
        SceneObject* victim = nullptr;
        void OnTriggerEnter(Component&) override { DestroyImmediate(*victim); }
    };
    // Added after the zone's Listener, which therefore logs first. The ball is then destroyed
    // while its own event is still due, and that event must be dropped.
    SceneObject::Find("zone")->AddComponent<Destroyer>().victim = ball_;
    ball_->GetTransform().SetPosition({0, 0, 0});
    Step();
    EXPECT_EQ(log_, (std::vector<std::string>{"zone < ball"}));
    // A further step shows that the destroyed ball leaves no contact behind that is reported
    // again.
    Step();
    EXPECT_EQ(log_.size(), 1u);
}

TEST_F(PhysicsSceneTest, ACallbackThatThrowsIsLoggedAndTheOthersStillRun) {
    struct Thrower : Component {
        void OnTriggerEnter(Component&) override { throw std::runtime_error("trigger callback failed"); }
    };
    SceneObject::Find("zone")->AddComponent<Thrower>();
    ball_->GetTransform().SetPosition({0, 0, 0});
    // Has to exist before the step in which the callback throws.
    LogCapture capture;
    Step();
    // The exception stops neither the zone's other component nor the ball's side of the same
    // contact.
    EXPECT_EQ(log_, (std::vector<std::string>{"zone < ball", "ball < zone"}));
    EXPECT_TRUE(capture.AnyContains("trigger callback failed"));
}

}  // namespace
}  // namespace Engine
