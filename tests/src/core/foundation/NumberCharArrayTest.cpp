/*
 * Covers number formatting into a character buffer that is filled towards its end, so a text
 * starts at StartIndex and stops at the last slot. Set, SetFloat and SetPercentage each replace
 * the previous text, which lets one object serve a whole table of cases, with View reading the
 * latest result. A buffer that is too small grows during the call and keeps its new size. The
 * cases pin down separators, rounding, precision limits, non-finite values and the suffix table
 * that SetFloat can take.
 */
#include "src/core/foundation/NumberCharArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace GameCode::Core {
namespace {

using EndFixes = std::span<const NumberCharArray::EndFix>;
// An empty table switches suffixes off, so SetFloat writes the number in full.
constexpr EndFixes kNoTable{};
const EndFixes kGlobal{NumberCharArray::globalEndFixes};

TEST(NumberCharArrayTest, NewBufferHoldsOneNulCharacterAtTheEnd) {
    NumberCharArray numbers(8);
    EXPECT_EQ(numbers.StartIndex(), 7);
    EXPECT_EQ(numbers.Length(), 1);
    // The explicit length matters: a string_view made from "\0" alone would stop at the NUL and be
    // empty.
    EXPECT_EQ(numbers.View(), std::string_view("\0", 1));
    EXPECT_THROW(NumberCharArray(0), std::out_of_range);
}

TEST(NumberCharArrayTest, Integers) {
    struct Case {
        const char* name;
        std::int32_t number;
        bool comma;
        const char* text;
    };
    // The most negative value has no positive counterpart in 32 bits, so code that negates first
    // and then takes digits would overflow on it. 999999 and 100 check that a full leading group
    // gets no separator in front.
    const Case cases[] = {
        {"zero", 0, false, "0"},
        {"zero with separators", 0, true, "0"},
        {"millions with separators", 1234567, true, "1,234,567"},
        {"negative thousand", -1000, true, "-1,000"},
        {"hundred has no separator", 100, true, "100"},
        {"without separators", 1234567, false, "1234567"},
        {"most negative", std::numeric_limits<std::int32_t>::min(), true, "-2,147,483,648"},
        {"most negative plain", std::numeric_limits<std::int32_t>::min(), false, "-2147483648"},
        {"largest", std::numeric_limits<std::int32_t>::max(), true, "2,147,483,647"},
        {"negative single digit", -7, true, "-7"},
        {"exact group", 999999, true, "999,999"},
        {"inner zeros", 1000001, true, "1,000,001"},
    };
    NumberCharArray numbers(64);
    for (const Case& c : cases) {
        numbers.Set(c.number, c.comma);
        EXPECT_EQ(numbers.View(), c.text) << c.name;
        // The text must end at the last of the 64 slots whatever its length, so a short number
        // after a long one shows no leftover characters.
        EXPECT_EQ(numbers.StartIndex() + numbers.Length(), 64) << c.name;
    }
}

TEST(NumberCharArrayTest, IntegerWithSymbol) {
    NumberCharArray numbers(64);
    numbers.Set(1234, true, '$');
    EXPECT_EQ(numbers.View(), "$ 1,234");
    numbers.Set(-5, false, U'¥');
    EXPECT_EQ(numbers.View(), "¥ -5");
    // Fourteen slots hold "-2,147,483,648" exactly; the symbol and its space bring the text to
    // sixteen, so the buffer has to grow.
    NumberCharArray tight(14);
    tight.Set(std::numeric_limits<std::int32_t>::min(), true, '$');
    EXPECT_EQ(tight.View(), "$ -2,147,483,648");
}

TEST(NumberCharArrayTest, Floats) {
    struct Case {
        const char* name;
        float number;
        bool comma;
        int precision;
        EndFixes table;
        const char* text;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With a suffix table the number is divided by the power of its row: 12345 / 1000 = 12.345,
    // shown as "12.35K". Past the last suffix the digits in front just get longer, as 1e38 / 1e36
    // gives "100U". Without a table, a value such as 12345678901 keeps seven significant digits
    // and is padded with zeros, "12345680000". Ties do not always go up: 0.5 at precision 0 gives
    // "1", but 1.25 at precision 1 gives "1.2".
    const Case cases[] = {
        {"all fractional zeros dropped", 2.0f, false, 2, kNoTable, "2"},
        {"two decimals", 3.14159f, false, 2, kNoTable, "3.14"},
        {"separators and rounding", 1234.5678f, true, 2, kNoTable, "1,234.57"},
        {"half rounds up at precision 0", 0.5f, false, 0, kNoTable, "1"},
        {"tiny negative keeps its sign", -0.004f, false, 2, kNoTable, "-0"},
        {"negative zero has no sign", -0.0f, false, 2, kNoTable, "0"},
        {"not a number", nan, false, 2, kNoTable, "0"},
        {"not a number with suffixes", nan, false, 2, kGlobal, "0"},
        {"32-bit rounding of 1.25", 1.25f, false, 1, kNoTable, "1.2"},
        {"trailing zero dropped", 1.5f, false, 3, kNoTable, "1.5"},
        {"beyond seven digits with separators", 12345678901.0f, true, 2, kNoTable, "12,345,680,000.00"},
        {"beyond seven digits plain", 12345678901.0f, false, 0, kNoTable, "12345680000"},
        {"just above ten million", 12345678.0f, true, 1, kNoTable, "12,345,678"},
        {"precision above eight is eight", 0.123456789f, false, 12, kNoTable, "0.12345679"},
        {"negative precision is zero", 2.7f, false, -3, kNoTable, "3"},
        {"infinity", inf, true, 2, kNoTable, "\xE2\x88\x9E"},
        {"negative infinity", -inf, true, 2, kGlobal, "-\xE2\x88\x9E"},
        {"one million", 1000000.0f, false, 1, kGlobal, "1M"},
        {"1.2 million", 1234567.0f, false, 1, kGlobal, "1.2M"},
        {"1.5 billion", 1.5e9f, false, 1, kGlobal, "1.5B"},
        {"beyond the last suffix", 1e38f, false, 1, kGlobal, "100U"},
        {"row zero has no suffix", 500.0f, false, 0, kGlobal, "500"},
        {"thousands", 12345.0f, false, 2, kGlobal, "12.35K"},
        {"negative with suffix table", -1500.0f, false, 1, kGlobal, "-1.5K"},
        {"largest float", std::numeric_limits<float>::max(), true, 0, kGlobal, "340U"},
    };
    NumberCharArray numbers(64);
    for (const Case& c : cases) {
        numbers.SetFloat(c.number, c.comma, c.precision, c.table);
        EXPECT_EQ(numbers.View(), c.text) << c.name;
    }
}

TEST(NumberCharArrayTest, Percentages) {
    struct Case {
        const char* name;
        float number;
        bool comma;
        int precision;
        const char* text;
    };
    // The number is multiplied by 100 before it is written: 123.456 becomes 12345.6. Unlike
    // SetFloat, zeros after the point stay, so 0.5 at precision 2 reads "50.00 %". Precision stops
    // at eight, so asking for nine gives eight zeros.
    const Case cases[] = {
        {"one decimal", 0.1234f, false, 1, "12.3 %"},
        {"trailing zeros kept", 0.5f, false, 2, "50.00 %"},
        {"whole", 1.0f, false, 0, "100 %"},
        {"negative", -0.25f, false, 0, "-25 %"},
        {"separators", 123.456f, true, 1, "12,345.6 %"},
        {"precision above eight", 0.5f, false, 9, "50.00000000 %"},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), false, 2, "0.00 %"},
    };
    NumberCharArray numbers(64);
    for (const Case& c : cases) {
        numbers.SetPercentage(c.number, c.comma, c.precision);
        EXPECT_EQ(numbers.View(), c.text) << c.name;
    }
}

TEST(NumberCharArrayTest, MatchesTheStepBy32BitStepReference) {
    struct Case {
        // 'P' selects SetPercentage; any other letter selects SetFloat.
        char kind;
        float value;
        bool comma;
        int precision;
        // Picks the global suffix table or none for SetFloat; percentage rows do not use it.
        bool table;
        const char* text;
    };
    // The included text becomes the rows of this initializer, so their values must follow the
    // field order of Case.
    static const Case cases[] = {
#include "tests/src/core/foundation/NumberCharArrayReferenceCases.inc"
    };
    // Starts with only eight slots, so a longer text has to grow the buffer in the middle of the
    // run.
    NumberCharArray numbers(8);
    for (const Case& c : cases) {
        if (c.kind == 'P') {
            numbers.SetPercentage(c.value, c.comma, c.precision);
        } else {
            numbers.SetFloat(c.value, c.comma, c.precision, c.table ? kGlobal : kNoTable);
        }
        EXPECT_EQ(numbers.View(), c.text) << c.kind << " " << c.value << " comma " << c.comma << " precision " << c.precision
                                          << " table " << c.table;
    }
}

TEST(NumberCharArrayTest, SmallBufferGrowsAndKeepsTheText) {
    NumberCharArray numbers(4);
    numbers.Set(-1234567, true);
    // "-1,234,567" needs ten slots, but the buffer grows to at least the fourteen that the longest
    // separated integer takes.
    EXPECT_GE(numbers.Array().size(), 14u);
    EXPECT_EQ(numbers.View(), "-1,234,567");
    const std::size_t grown = numbers.Array().size();
    numbers.Set(5, false);
    EXPECT_EQ(numbers.Array().size(), grown);  // nothing shrinks
    EXPECT_EQ(numbers.View(), "5");
    NumberCharArray floats(4);
    floats.SetFloat(3.5f, false, 1);
    // "3.5" takes three slots, yet the array has at least 121 afterwards: its size does not follow
    // the length of the finished text.
    EXPECT_GE(floats.Array().size(), 121u);
    EXPECT_EQ(floats.View(), "3.5");
    NumberCharArray percent(2);
    percent.SetPercentage(0.5f, false, 0);
    EXPECT_EQ(percent.View(), "50 %");
}

TEST(NumberCharArrayTest, GlobalSuffixTable) {
    const auto& table = NumberCharArray::globalEndFixes;
    ASSERT_EQ(table.size(), 14u);
    const char* fixes[] = {"", "K", "M", "B", "T", "P", "E", "Z", "Y", "O", "N", "D", "U"};
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(table[i].fix, fixes[i]) << i;
        EXPECT_EQ(table[i].add, static_cast<int>(i) * 3) << i;
        // Row i stands for ten to the power 3i, so row 2 has add 6 and power 1e6. strtof gives the
        // float nearest to that power, so a table value with accumulated rounding error would fail
        // here.
        EXPECT_EQ(table[i].power, std::strtof(("1e" + std::to_string(i * 3)).c_str(), nullptr)) << i;
    }
    // The closing row has an infinite power, which no finite number can reach.
    EXPECT_TRUE(std::isinf(table[13].power));
    EXPECT_EQ(table[13].fix, "\xE2\x88\x9E");
}

}  // namespace
}  // namespace GameCode::Core
