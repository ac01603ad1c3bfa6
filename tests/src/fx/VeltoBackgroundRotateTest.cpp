/*
 * Checks the rotation and drift values that the component writes to its materials, and how it
 * wraps angles. Time is stepped by hand, 0.5 a frame, so the expected values follow from the
 * speeds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/SceneObject.h"
#include "src/fx/VeltoBackgroundRotate.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Fx {
namespace {

class VeltoBackgroundRotateTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoBackgroundRotateTest, WritesSineCosineAndOffsetOnItsMaterials) {
    auto sky = Engine::Material::Create("sky");
    auto clouds = Engine::Material::Create("clouds");
    Engine::SceneObject& object = Engine::SceneObject::Create("background");
    object.SetActive(false);
    auto& background = object.AddComponent<VeltoBackgroundRotate>();
    // The null entry must be passed over without stopping the update of sky.
    background.rotateMaterials = {sky, nullptr};
    background.offsetMaterials = {clouds};
    background.rotateSpeed = 0.0f;
    background.offsetOrigin = {1, 2};
    background.offsetSpeed = {0.5f, 0};
    background.offsetForwardSpeed = 1.0f;
    background.offsetRotateSpeed = 0.0f;
    // Switched on only once the fields are set, so the component first runs with finished values.
    object.SetActive(true);
    StepFrames(1, 0.5f);
    EXPECT_EQ(sky->GetFloat("_RotateSin"), 0.0f);
    EXPECT_EQ(sky->GetFloat("_RotateCos"), 1.0f);
    // Straight drift 0.25 in x, forward drift along (sin 0, cos 0) 0.5 in y.
    EXPECT_EQ(clouds->GetVector("_Offset"), glm::vec4(1.25f, 2.5f, 0, 0));

    background.rotateSpeed = 1.0f;
    // The angle was still 0 after the frame at speed 0, so this one brings it to 1.0 * 0.5 = 0.5.
    StepFrames(1, 0.5f);
    EXPECT_FLOAT_EQ(sky->GetFloat("_RotateSin"), std::sin(0.5f));
}

TEST_F(VeltoBackgroundRotateTest, WrapKeepsAnglesInOneTurn) {
    struct Row {
        float in;
        float out;
    };
    for (const Row& row : {Row{0.0f, 0.0f}, Row{1.0f, 1.0f}, Row{VeltoBackgroundRotate::kTwoPi + 1.0f, 1.0f},
                           Row{-1.0f, VeltoBackgroundRotate::kTwoPi - 1.0f}}) {
        EXPECT_NEAR(VeltoBackgroundRotate::Wrap(row.in), row.out, 1e-5f) << row.in;
    }
    EXPECT_GE(VeltoBackgroundRotate::Wrap(-1e-9f), 0.0f);
    // The bound is inclusive: floats near 2 pi lie about 5e-7 apart, so a value 1e-9 below it
    // rounds to kTwoPi itself.
    EXPECT_LE(VeltoBackgroundRotate::Wrap(-1e-9f), VeltoBackgroundRotate::kTwoPi);
}

}  // namespace
}  // namespace GameCode::Fx
