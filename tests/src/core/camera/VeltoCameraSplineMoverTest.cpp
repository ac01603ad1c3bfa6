#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SceneObject.h"
#include "engine/tween/Tweens.h"
#include "src/core/camera/VeltoCameraSplineMover.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

// A straight path along +Z from the origin to (0, 0, 10), a look path 10 units to its right, and
// a camera moved by the mover, which sits on an object of its own.
class VeltoCameraSplineMoverTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        path = &Engine::SceneObject::Create("path").AddComponent<Engine::SplineContainer>();
        path->SetKnots({{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 10}, {1, 0, 0}}});
        look = &Engine::SceneObject::Create("look").AddComponent<Engine::SplineContainer>();
        look->SetKnots({glm::vec3(10, 0, 0), glm::vec3(10, 0, 10)});
        camera = &Engine::SceneObject::Create("camera").GetTransform();
        holder = &Engine::SceneObject::Create("mover");
        mover = &holder->AddComponent<VeltoCameraSplineMover>();
        mover->cameraTransform = camera;
        mover->splinePosition = path;
        mover->rotationSmooth = 0.0f;
    }

    static glm::vec3 Forward(const glm::quat& q) { return q * glm::vec3(0, 0, 1); }

    Engine::SplineContainer* path = nullptr;
    Engine::SplineContainer* look = nullptr;
    Engine::Transform* camera = nullptr;
    Engine::SceneObject* holder = nullptr;
    VeltoCameraSplineMover* mover = nullptr;
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

TEST_F(VeltoCameraSplineMoverTest, LocationAbove1KeepsItsValueButPlacesTheTargetAtTheEnd) {
    mover->SetLocation(1.5f);
    EXPECT_EQ(mover->Location(), 1.5f);
    ExpectNear(mover->PositionTarget(), {0, 0, 10});
    StepFrames(1);
    ExpectNear(camera->Position(), {0, 0, 10});  // no position smoothing by default
}

TEST_F(VeltoCameraSplineMoverTest, LooksAlongTheTangentOrAtTheLookSplineByWeightAndRollsWithTheSpline) {
    mover->SetLocation(0.5f);
    ExpectNear(Forward(mover->RotationTarget()), {0, 0, 1});
    ExpectNear(mover->RotationTarget() * glm::vec3(0, 1, 0), {0, 1, 0});

    mover->splineLook = look;
    mover->splineLookWeight = Engine::AnimationCurve({{0, 0, 0, 0}});
    mover->SetLocation(0.5f);
    ExpectNear(Forward(mover->RotationTarget()), {0, 0, 1});
    mover->splineLookWeight = Engine::AnimationCurve({{0, 1, 0, 0}});
    mover->SetLocation(0.5f);
    ExpectNear(Forward(mover->RotationTarget()), {1, 0, 0});  // from (0, 0, 5) to (10, 0, 5)

    mover->splineLook = nullptr;
    mover->lockUp = false;  // the path's up is +X
    mover->SetLocation(0.5f);
    ExpectNear(mover->RotationTarget() * glm::vec3(0, 1, 0), {1, 0, 0});

    const glm::quat before = mover->RotationTarget();
    mover->upAxis = {0, 0, 1};  // along the path: no rotation looks that way, so the last one stays
    mover->lockUp = true;
    mover->SetLocation(0.25f);
    EXPECT_EQ(mover->RotationTarget(), before);
}

TEST_F(VeltoCameraSplineMoverTest, DoLocationClampsItsEndAndKillingStopsIt) {
    mover->SetLocation(0.5f);
    mover->DoLocation(-2.0f, 1.0f)->SetEase(Engine::Ease::Linear);
    StepFrames(1, 0.5f);
    EXPECT_FLOAT_EQ(mover->Location(), 0.25f);
    ExpectNear(mover->PositionTarget(), {0, 0, 2.5f});
    StepFrames(2, 0.5f);
    EXPECT_FLOAT_EQ(mover->Location(), 0.0f);

    mover->MoveCycle();
    mover->cycleDuration = 99.0f;  // read when the cycle started
    StepFrames(1, 2.5f);
    EXPECT_FLOAT_EQ(mover->Location(), 0.5f);
    const std::shared_ptr<Engine::Tween> pending = mover->DoLocation(1.0f, 10.0f);
    EXPECT_EQ(Engine::Tweens::CountFor(*mover), 2u);
    Engine::DestroyImmediate(*holder);
    StepFrames(1, 1.0f);
    EXPECT_TRUE(pending->IsKilled());  // died with its target, without completing
    EXPECT_FALSE(pending->IsComplete());
}

TEST_F(VeltoCameraSplineMoverTest, DoLocationEasesByTheLibrarysDefault) {
    const std::shared_ptr<Engine::Tween> tween = mover->DoLocation(1.0f, 2.0f);
    EXPECT_EQ(tween->GetEase(), Engine::kDefaultEase);
    StepFrames(1, 1.0f);
    EXPECT_FLOAT_EQ(mover->Location(), Engine::Evaluate(Engine::kDefaultEase, 0.5f));
    EXPECT_NE(mover->Location(), 0.5f);  // not linear
}

// The tween may be handed another target and outlive the mover: it must never reach the freed
// component (the sanitizer build catches a use after free).
TEST_F(VeltoCameraSplineMoverTest, ATweenGivenAnotherTargetOutlivesTheMoverHarmlessly) {
    Engine::SceneObject& director = Engine::SceneObject::Create("director");
    const std::shared_ptr<Engine::Tween> tween = mover->DoLocation(1.0f, 1.0f);
    tween->SetTarget(director).SetEase(Engine::Ease::Linear);
    StepFrames(1, 0.25f);
    const glm::vec3 left = camera->Position();
    Engine::DestroyImmediate(*holder);
    StepFrames(4, 0.25f);
    EXPECT_TRUE(tween->IsComplete());
    EXPECT_EQ(camera->Position(), left);  // no mover, no more camera moves
}

TEST_F(VeltoCameraSplineMoverTest, TheRotationLagsByItsSmoothingTimeAndArrives) {
    mover->rotationSmooth = 0.1f;
    mover->splineLook = look;
    mover->splineLookWeight = Engine::AnimationCurve({{0, 1, 0, 0}});
    mover->SetLocation(0.5f);  // the target turns to +X; the camera still faces +Z
    std::vector<float> angles;  // between the camera's forward and +X, frame by frame
    for (int frame = 0; frame < 120; ++frame) {
        StepFrames(1);
        angles.push_back(glm::degrees(std::acos(std::clamp(glm::dot(Forward(camera->Rotation()), glm::vec3(1, 0, 0)), -1.0f, 1.0f))));
    }
    EXPECT_GT(angles.front(), 45.0f);  // most of the turn is still ahead after one frame
    EXPECT_LT(angles.front(), 90.0f);
    EXPECT_LT(angles[5], angles.front());
    EXPECT_LT(angles.back(), 0.5f);
    ExpectNear(camera->Position(), {0, 0, 5});  // the position follows at once
}

TEST_F(VeltoCameraSplineMoverTest, CycleOnceShowsFliesHidesAndEndsAQuarterSecondLater) {
    holder->SetActive(false);
    mover->rotationSmooth = 0.1f;
    mover->SetLocation(1.0f);
    camera->SetPositionAndRotation({5, 5, 5}, glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0)));
    std::vector<std::string> log;
    mover->cycleDuration = 2.0f;
    mover->DoCycleOnce([&] { log.push_back("end"); });
    EXPECT_TRUE(holder->ActiveSelf());
    ExpectNear(camera->Position(), {0, 0, 0});  // snapped on enabling, before any frame
    ExpectNear(Forward(camera->Rotation()), {0, 0, 1});
    StepFrames(1, 1.0f);  // 1.0: the wait is over
    EXPECT_FLOAT_EQ(mover->Location(), 0.0f);
    StepFrames(1, 1.0f);  // 2.0
    EXPECT_FLOAT_EQ(mover->Location(), 0.5f);
    StepFrames(1, 1.0f);  // 3.0: the pass is over
    EXPECT_FALSE(holder->ActiveSelf());
    EXPECT_TRUE(log.empty());
    StepFrames(1, 0.25f);  // 3.25
    EXPECT_EQ(log, std::vector<std::string>{"end"});
}

TEST_F(VeltoCameraSplineMoverTest, ARestartedCycleNeverEndsTheEarlierPass) {
    std::vector<std::string> log;
    mover->cycleDuration = 1.0f;
    mover->DoCycleOnce([&] { log.push_back("first"); });
    StepFrames(1, 1.5f);
    mover->DoCycleOnce([&] { log.push_back("second"); });
    EXPECT_EQ(mover->Location(), 0.0f);
    for (int i = 0; i < 12; ++i) StepFrames(1, 0.25f);
    EXPECT_EQ(log, std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace GameCode::Core
