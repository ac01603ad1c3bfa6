/*
 * Pins down the numbers ProceduralPath produces: the offset of each type, the random bias, and the
 * helpers of the x and y pair. The bias tests seed Engine::Random, draw the expected numbers by
 * hand, seed it again with the same value and then call the code. An extra, missing or swapped
 * draw therefore shows up as a different result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/Random.h"
#include "src/packages/bullet_jobs/ProceduralPathXY.h"

namespace BulletJob {
namespace {

using Type = ProceduralPathType;

TEST(ProceduralPathTest, EvaluateGivesEachTypesOffset) {
    struct Row {
        std::string name;
        ProceduralPath path;
        float p;
        float expected;
    };
    // A path is {type, a, b} and p is the progress. Bezier works on q = p * p and gives b * 2q(1 -
    // q): at p 0.5, q is 0.25 and the offset 0.375. The inverse form squares 1 - p instead, so it
    // matches at 0.5 and has its high value at 0.25. Parabola is 4a * p(1 - p), and Line is a * p
    // + b, which does not return to 0. None, Round, PolarCoordinate and an unknown type give 0
    // whatever a and b are.
    const Row rows[] = {
        {"quadratic peaks at b/2", {Type::Quadratic, 0.3f, 2.0f}, 0.5f, 1.0f},
        {"parabola peaks at a", {Type::Parabola, 1.0f, 9.0f}, 0.5f, 1.0f},
        {"bezier", {Type::Bezier, 0.0f, 1.0f}, 0.5f, 0.375f},
        {"inverse bezier", {Type::InverseBezier, 0.0f, 1.0f}, 0.5f, 0.375f},
        {"bezier peaks late", {Type::Bezier, 0.0f, 1.0f}, 0.75f, 2.0f * 0.5625f * (1.0f - 0.5625f)},
        {"inverse bezier peaks early", {Type::InverseBezier, 0.0f, 1.0f}, 0.25f, 2.0f * 0.5625f * (1.0f - 0.5625f)},
        {"inverse bezier late and scaled", {Type::InverseBezier, 0.0f, 2.0f}, 0.75f, 2.0f * (2.0f * 0.0625f * (1.0f - 0.0625f))},
        {"parabola early", {Type::Parabola, 1.0f, 0.0f}, 0.25f, 1.0f - 0.25f},
        {"parabola late, a 2", {Type::Parabola, 2.0f, 0.0f}, 0.9f, 7.2f - 7.2f * 0.9f},
        {"line", {Type::Line, 2.0f, 1.0f}, 0.5f, 2.0f},
        {"line keeps its end offset", {Type::Line, 2.0f, 1.0f}, 1.0f, 3.0f},
        {"gravity", {Type::Gravity, 2.0f, 1.0f}, 0.5f, 1.0f},
        {"quadratic is 0 at the end", {Type::Quadratic, 0.0f, 5.0f}, 1.0f, 0.0f},
        {"sin", {Type::Sin, 3.0f, 2.0f}, 0.5f, 2.0f * static_cast<float>(std::sin(static_cast<double>(1.5f)))},
        {"none", {Type::None, 4.0f, 4.0f}, 0.5f, 0.0f},
        {"round", {Type::Round, 2.0f, 1.0f}, 0.5f, 0.0f},
        {"polar", {Type::PolarCoordinate, 2.0f, 1.0f}, 0.5f, 0.0f},
        {"out of range", {static_cast<Type>(42), 2.0f, 1.0f}, 0.5f, 0.0f},
    };
    for (const Row& row : rows) {
        // Allows a few units in the last place, since the expected values may be computed in
        // another order than in Evaluate.
        EXPECT_FLOAT_EQ(row.path.Evaluate(row.p), row.expected) << row.name;
    }
}

TEST(ProceduralPathTest, BiasDrawsOnlyForBulgingTypesAndSignBeforeMagnitude) {
    for (Type type : {Type::Sin, Type::Gravity, Type::None, Type::Line, Type::Parabola, Type::Round}) {
        Engine::Random::InitState(99);
        const float expectedNext = Engine::Random::Value();
        Engine::Random::InitState(99);
        EXPECT_EQ((ProceduralPath{type, 0.25f, 1.0f}.GenerateRandomBias()), 1.0f) << static_cast<int>(type);
        // The value peeked at after the first seeding must still be the next one, which proves
        // that the call used up no random number.
        EXPECT_EQ(Engine::Random::Value(), expectedNext) << "no random number drawn";
    }

    Engine::Random::InitState(5);
    for (int i = 0; i < 200; ++i) {
        // A negative a gives a positive bias only, from |a| to 1 - |a|, here 0.25 to 0.75. The
        // positive a further down has the same range but takes either sign.
        const float magnitude = ProceduralPath{Type::Bezier, -0.25f, 1.0f}.GenerateRandomBias();
        EXPECT_GE(magnitude, 0.25f);
        EXPECT_LE(magnitude, 0.75f);
    }
    bool positive = false, negative = false;
    for (int i = 0; i < 200; ++i) {
        const float bias = ProceduralPath{Type::Quadratic, 0.25f, 1.0f}.GenerateRandomBias();
        EXPECT_GE(std::fabs(bias), 0.25f);
        EXPECT_LE(std::fabs(bias), 0.75f);
        (bias > 0 ? positive : negative) = true;
    }
    // The seed is fixed, so this outcome is the same on each run and does not depend on luck.
    EXPECT_TRUE(positive && negative);

    Engine::Random::InitState(17);
    // The sign is drawn before the magnitude, and 1 keeps it positive. Swapping the two draws
    // would change the bias for a given seed.
    const int sign = Engine::Random::Range(0, 2);
    const float magnitude = Engine::Random::Range(0.2f, 0.8f);
    Engine::Random::InitState(17);
    EXPECT_EQ((ProceduralPath{Type::InverseBezier, 0.2f, 1.0f}.GenerateRandomBias()), sign == 1 ? magnitude : -magnitude);
}

TEST(ProceduralPathTest, PairDrawsXFirstAndGravityHelpersTouchOnlyTheirFields) {
    const ProceduralPathXY pair{{Type::Quadratic, 0.1f, 1.0f}, {Type::Bezier, -0.3f, 1.0f}};
    Engine::Random::InitState(3);
    // With a positive a, x uses two draws, and with a negative a, y uses one. Evaluating y first
    // would therefore change both values.
    const float x = pair.x.GenerateRandomBias();
    const float y = pair.y.GenerateRandomBias();
    Engine::Random::InitState(3);
    EXPECT_EQ(pair.GenerateRandomBias(), glm::vec2(x, y));

    const ProceduralPathXY gravity{{Type::Line, 1.0f, 2.0f}, {Type::Gravity, -3.0f, 8.0f}};
    // Returns a changed copy in which only b of the y path differs, going from 8 to 4.
    // ModifyYPathA below changes its object in place.
    const ProceduralPathXY halved = gravity.ModifiedByGravityExtraLifeTime(1.0f, 1.0f);
    EXPECT_EQ(halved.y.b, 4.0f);
    EXPECT_EQ(halved.y.a, -3.0f);
    EXPECT_EQ(halved.x, gravity.x);
    EXPECT_EQ(gravity.y.b, 8.0f) << "the original is left alone";

    ProceduralPathXY changed = gravity;
    changed.ModifyYPathA(-9.0f);
    EXPECT_EQ(changed.y, (ProceduralPath{Type::Gravity, -9.0f, 8.0f}));
    EXPECT_EQ(changed.x, gravity.x);

    EXPECT_TRUE(gravity.IsGravityPath());
    // Only the y path decides; gravity on x alone does not count.
    EXPECT_FALSE((ProceduralPathXY{{Type::Gravity, 1, 1}, {Type::None, 0, 0}}.IsGravityPath()));
}

}  // namespace
}  // namespace BulletJob
