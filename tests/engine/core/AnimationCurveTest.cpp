/*
 * Checks curve evaluation between and beyond the keys, and the refusal of unusable keys. Curves
 * come from a straight-line helper, a key list or JSON, and are compared at times with values
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/AnimationCurve.h"

namespace Engine {
namespace {

TEST(AnimationCurveTest, EvaluatesHermitePiecesAndHoldsTheEnds) {
    EXPECT_EQ(AnimationCurve().Evaluate(3.0f), 0.0f);
    const AnimationCurve line = AnimationCurve::Linear(0, 0, 2, 4);
    // The line rises 4 over 2 seconds, so half a second gives 1.
    EXPECT_FLOAT_EQ(line.Evaluate(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(line.Evaluate(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(line.Evaluate(9.0f), 4.0f);
    // Flat tangents give the smooth step 3s² - 2s³.
    const AnimationCurve ease({{1, 1, 0, 0}, {0, 0, 0, 0}});  // out of order on purpose
    // Works out to 0.1875 - 0.03125 = 0.15625, which needs the keys sorted by time first.
    EXPECT_FLOAT_EQ(ease.Evaluate(0.25f), 3 * 0.0625f - 2 * 0.015625f);
    EXPECT_FLOAT_EQ(ease.Evaluate(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(AnimationCurve({{0, 5, 0, 0}}).Evaluate(-3.0f), 5.0f);
}

TEST(AnimationCurveTest, ReadsDataAndRefusesBadKeys) {
    const AnimationCurve curve =
        AnimationCurve::FromJson(nlohmann::json::parse(R"([{"time":0,"value":0,"outTangent":1},{"time":1,"value":1,"inTangent":1}])"));
    // Slopes of 1 at both ends make the cubic a straight line.
    EXPECT_FLOAT_EQ(curve.Evaluate(0.3f), 0.3f);
    EXPECT_THROW(AnimationCurve::FromJson(nlohmann::json::parse(R"([{"time":0}])")), std::invalid_argument);
    EXPECT_THROW(AnimationCurve::FromJson(nlohmann::json::object()), std::invalid_argument);
    // NaN compares false with every number, so such a key has no place in the time order.
    EXPECT_THROW(AnimationCurve({{NAN, 0, 0, 0}}), std::invalid_argument);
}

}  // namespace
}  // namespace Engine
