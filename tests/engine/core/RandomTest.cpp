/*
 * Checks the bounds of the shared random generator and that equal seeds repeat equal sequences.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/core/Random.h"

namespace Engine {
namespace {

TEST(RandomTest, RangesAndSeededRepeatability) {
    Random::InitState(7);
    std::set<int> ints;
    float lo = 1, hi = 0;
    for (int i = 0; i < 20000; ++i) {
        ints.insert(Random::Range(-2, 3));
        const float f = Random::Range(0.0f, 1.0f);
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    // The integer upper bound is exclusive, so Range(-2, 3) ends at 2; 20000 draws make it
    // practically certain that each of the five values turns up.
    EXPECT_EQ(ints, (std::set<int>{-2, -1, 0, 1, 2}));
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_EQ(Random::Range(5, 5), 5);

    Random::InitState(99);
    const int a = Random::Range(0, 1000000);
    const float b = Random::Value();  // ints and floats share one state
    Random::InitState(99);
    EXPECT_EQ(Random::Range(0, 1000000), a);
    EXPECT_EQ(Random::Value(), b);
}

}  // namespace
}  // namespace Engine
