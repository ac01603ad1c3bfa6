/*
 * Compares GameAudioText's output with exact strings: a table of floats goes through Volume, and
 * both flag values go through Bool.
 */
#include "src/core/audio/GameAudioText.h"

#include <gtest/gtest.h>

#include <limits>

namespace GameCode::Core {
namespace {

TEST(GameAudioTextTest, VolumesPrintWithAtMostThreeDecimalsRoundedAsTheyRead) {
    struct Case {
        const char* name;
        float value;
        const char* text;
    };
    // 2.0005f is stored as about 2.00049996, so rounding the stored value would give 2; the
    // expected 2.001 rounds the decimal as it reads. 0.0625 and 0.3125 are exact ties, which
    // half-to-even rounding would turn into 0.062 and 0.312. 12345.678f comes out with seven
    // significant digits, hence two decimals.
    const Case cases[] = {
        {"zero", 0.0f, "0"},
        {"negative zero", -0.0f, "0"},
        {"a quarter", 0.25f, "0.25"},
        {"one", 1.0f, "1"},
        {"a half-way third decimal rounds up", 0.0625f, "0.063"},
        {"another", 0.3125f, "0.313"},
        {"a third", 1.0f / 3.0f, "0.333"},
        {"two thirds", 2.0f / 3.0f, "0.667"},
        {"as it reads, not as it is stored", 2.0005f, "2.001"},
        {"just below half a thousandth", 0.00049f, "0"},
        {"half a thousandth", 0.0005f, "0.001"},
        {"a carry into the whole number", 9.9996f, "10"},
        {"negative", -0.2f, "-0.2"},
        {"negative rounding to zero", -0.0001f, "0"},
        {"a multiplier", 0.175f, "0.175"},
        {"large", 12345.678f, "12345.68"},
        {"larger than the digits", 1.5e9f, "1500000000"},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {"infinite", -std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(GameAudioText::Volume(c.value), c.text) << c.name;
    EXPECT_EQ(GameAudioText::Bool(true), "True");
    EXPECT_EQ(GameAudioText::Bool(false), "False");
}

}  // namespace
}  // namespace GameCode::Core
