/*
 * Exercises a static text builder whose levels nest: Clear opens an empty level, appends go to the
 * innermost one, and ToString returns its text and closes it unless passed false. The levels are
 * shared state that outlives a single test, so the fixture closes leftovers before and after each
 * one. Formatting cases go through a helper that wraps the appends in a level of their own, and
 * their texts are compared with the expected ones afterwards. The last test edits text by UTF-16
 * position rather than by byte.
 */
#include "src/core/foundation/GlobalStringBuilder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/Errors.h"
#include "engine/core/LogCapture.h"
#include "src/core/foundation/VeltoArgumentErrors.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using GSB = GlobalStringBuilder;
using Engine::LogLevel;

class GlobalStringBuilderTest : public Engine::Testing::EngineFixture {
protected:
    // Closes levels only while the count is above zero, because End throws when none is open.
    void SetUp() override {
        EngineFixture::SetUp();
        while (GSB::OpenLevels() > 0) GSB::End();
    }
    // A test may finish with levels still open, as the leak test does after six Clear calls and
    // one ToString. They are closed before the base fixture is torn down.
    void TearDown() override {
        while (GSB::OpenLevels() > 0) GSB::End();
        EngineFixture::TearDown();
    }
    // One text composed at its own level.
    template <typename Compose>
    static std::string Text(Compose compose) {
        // Opens a level that the ToString below closes again, so a call leaves the level count as
        // it found it unless compose throws. That lets many calls follow one another inside a case
        // table.
        GSB::Clear();
        compose();
        return GSB::ToString();
    }
};

TEST_F(GlobalStringBuilderTest, NestedLevelsKeepTheirOwnTexts) {
    GSB::Clear();
    GSB::Append('a');
    GSB::Clear();
    GSB::Append('b');
    EXPECT_EQ(GSB::ToString(), "b");
    EXPECT_EQ(GSB::OpenLevels(), 1);
    // The first ToString closed the inner level, so this one reads the outer level, whose "a" was
    // not touched by the inner append.
    EXPECT_EQ(GSB::ToString(), "a");
    EXPECT_EQ(GSB::OpenLevels(), 0);
}

TEST_F(GlobalStringBuilderTest, FifthNestedLevelLogsALeak) {
    Engine::LogCapture capture;
    // Four open levels log nothing. The fifth and sixth Clear each log an error that gives the
    // number of levels open before the call, 4 and then 5, and the newest level can still be
    // written and read.
    for (int i = 0; i < 4; ++i) GSB::Clear();
    EXPECT_TRUE(capture.Texts().empty());
    GSB::Clear();
    GSB::Clear();
    EXPECT_EQ(capture.Texts(LogLevel::Error),
              (std::vector<std::string>{"Global String Builder leaked... 4", "Global String Builder leaked... 5"}));
    GSB::Append("still works");
    EXPECT_EQ(GSB::ToString(), "still works");
}

TEST_F(GlobalStringBuilderTest, BeginKeepsTheLevelsEarlierTextAndClearWithoutBeginEmptiesIt) {
    GSB::Clear();
    GSB::Append("old");
    GSB::End();
    // End closed the level without wiping its text, so Begin at the same depth finds "old" again,
    // where Clear would have started empty.
    GSB::Begin();
    GSB::Append('!');
    EXPECT_EQ(GSB::ToString(false), "old!");
    // With false, Clear empties the level that is already open instead of opening another. That is
    // why it throws when there is none, as the next test expects.
    GSB::Clear(false);
    GSB::Append("new");
    EXPECT_EQ(GSB::ToStringView(), "new");
}

TEST_F(GlobalStringBuilderTest, OperationsWithoutAnOpenLevelThrow) {
    EXPECT_THROW(GSB::End(), Engine::InvalidOperation);
    EXPECT_THROW(GSB::Append('x'), Engine::InvalidOperation);
    EXPECT_THROW(GSB::Append(5, true), Engine::InvalidOperation);
    EXPECT_THROW(GSB::AppendBigNumber(std::uint64_t{5}), Engine::InvalidOperation);
    EXPECT_THROW((void)GSB::ToString(), Engine::InvalidOperation);
    EXPECT_THROW((void)GSB::Length(), Engine::InvalidOperation);
    EXPECT_THROW(GSB::Clear(false), Engine::InvalidOperation);
    // None of the failed calls may leave a level behind or push the count below zero.
    EXPECT_EQ(GSB::OpenLevels(), 0);
}

TEST_F(GlobalStringBuilderTest, Appends) {
    struct Case {
        const char* name;
        // Filled by a Text call while the table is being built, so all appends have run before the
        // first comparison.
        std::string text;
        const char* expected;
    };
    // Some rows join several appends: "-520065535" is -5, 200 and 65535, which shows a byte
    // written as a number and not as a character, and "9994.3B" is 999 followed by 4.3B. The
    // trigger argument sets where suffixes start: 2500000 becomes "2.5M" by default but stays
    // "2,500,000" under a trigger of 1e7. Passing a trigger of 100 gives 500 no suffix, as it is
    // below a thousand. Extra precision adds to the normal one: 1 + 2 gives three decimals, so
    // 1.234567 million reads "1.235M".
    const Case cases[] = {
        {"char with spacing", Text([] { GSB::Append('x', 2); }), "  x  "},
        {"int", Text([] { GSB::Append(-1234567); }), "-1234567"},
        {"int with separators", Text([] { GSB::Append(1234567, true); }), "1,234,567"},
        {"int with prefix", Text([] { GSB::Append(1234, true, '$'); }), "$ 1,234"},
        {"bool", Text([] { GSB::Append(true); GSB::Append(false); }), "TrueFalse"},
        {"short, byte, ushort", Text([] { GSB::Append(std::int16_t{-5}); GSB::Append(std::uint8_t{200}); GSB::Append(std::uint16_t{65535}); }), "-520065535"},
        {"text", Text([] { GSB::Append("abc"); GSB::Append(std::string("def")); GSB::Append(std::string_view()); }), "abcdef"},
        {"code point", Text([] { GSB::Append(U'时'); GSB::Append(u'分', 1); }), "时 分 "},
        {"percentage", Text([] { GSB::Append(0.5f, false, 2, true); }), "50.00 %"},
        {"float with suffix", Text([] { GSB::Append(2500000.0f, false, 1, false); }), "2.5M"},
        {"float below trigger", Text([] { GSB::Append(2500000.0f, true, 1, false, 1e7f); }), "2,500,000"},
        {"float trigger below a thousand", Text([] { GSB::Append(500.0f, false, 0, false, 100.0f); }), "500"},
        {"float extra precision", Text([] { GSB::Append(1234567.0f, false, 1, false, 1000000.0f, 2); }), "1.235M"},
        {"ulong with separators", Text([] { GSB::Append(std::uint64_t{999999}, true); }), "999,999"},
        {"ulong above 32 bits in full", Text([] { GSB::Append(std::uint64_t{3000000000}, false, 4000000000u); }), "3000000000"},
        {"ulong above 32 bits with separators", Text([] { GSB::Append(std::uint64_t{3000000000}, true, 4000000000u); }), "3,000,000,000"},
        {"ulong zero", Text([] { GSB::Append(std::uint64_t{0}, true); }), "0"},
        {"ulong just below the largest trigger", Text([] { GSB::Append(std::uint64_t{4294967294}, true, 4294967295u); }), "4,294,967,294"},
        {"ulong beyond 32 bits under a trigger of a thousand", Text([] { GSB::Append(std::uint64_t{999}, false, 1000u); GSB::Append(std::uint64_t{1} << 32, false, 1000u); }), "9994.3B"},
        {"null text", Text([] { GSB::Append("a"); GSB::Append(static_cast<const char*>(nullptr)); GSB::Append("b"); }), "ab"},
        {"line", Text([] { GSB::AppendLine("a"); GSB::NewLine(); GSB::Append('b'); }), "a\n\nb"},
        {"color", Text([] { GSB::BeginColor("ff0000"); GSB::Append("hit"); GSB::EndColor(); }), "<color=#ff0000>hit</color>"},
        {"size", Text([] { GSB::BeginSize(36); GSB::Append('x'); GSB::EndSize(); }), "<size=36>x</size>"},
        {"size is never separated", Text([] { GSB::BeginSize(12345); }), "<size=12345>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(GlobalStringBuilderTest, BigNumbers) {
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // Suffixes start at one million, so 999999 stays in full. 1234567 / 1000000 = 1.234567 is cut
    // to one decimal, "1.2M", while an even million drops the zero and reads "1M". The largest
    // 64-bit value is about 18.4467 times ten to the 18th, hence "18.4E".
    const Case cases[] = {
        {"below a million", Text([] { GSB::AppendBigNumber(std::uint64_t{999999}); }), "999999"},
        {"one million", Text([] { GSB::AppendBigNumber(std::uint64_t{1000000}); }), "1M"},
        {"1.2 million", Text([] { GSB::AppendBigNumber(std::uint64_t{1234567}); }), "1.2M"},
        {"1.5 billion", Text([] { GSB::AppendBigNumber(std::uint64_t{1500000000}); }), "1.5B"},
        {"largest ulong", Text([] { GSB::AppendBigNumber(std::numeric_limits<std::uint64_t>::max()); }), "18.4E"},
        {"negative float in full", Text([] { GSB::AppendBigNumber(-5000000.0f); }), "-5000000"},
        {"float million", Text([] { GSB::AppendBigNumber(1234567.0f); }), "1.2M"},
        {"float below trigger", Text([] { GSB::AppendBigNumber(999999.4f); }), "999999"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(GlobalStringBuilderTest, DefaultFloatTextIsTheShortestThatReadsBack) {
    struct Case {
        float value;
        const char* expected;
    };
    // Plain notation reaches from 0.0001 up to 100000000 in these rows; 0.00001 and 1e9 switch to
    // an exponent. 123456789 is stored as 123456792, and eight digits are enough to find that
    // float again, so the ninth is written as 0: "123456790".
    const Case cases[] = {
        {1.5f, "1.5"},           {0.1f, "0.1"},           {0.3f, "0.3"},
        {-2.25f, "-2.25"},       {1234567.0f, "1234567"}, {12345678.0f, "12345678"},
        {1e7f, "10000000"},      {0.0001f, "0.0001"},     {0.00001f, "1E-05"},
        {3.3000002f, "3.3000002"}, {1.0f / 3.0f, "0.33333334"}, {0.0f, "0"},
        {-0.0f, "0"},            {9999999.0f, "9999999"}, {1e8f, "100000000"},
        {123456789.0f, "123456790"}, {1e9f, "1E+09"},     {-1.5e10f, "-1.5E+10"},
        {1e-30f, "1E-30"},       {3.4028235e38f, "3.4028235E+38"}, {100.0f, "100"},
        {1.17549435e-38f, "1.1754944E-38"}, {1e-45f, "1E-45"}, {0.00012345f, "0.00012345"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "Infinity"},
        {-std::numeric_limits<float>::infinity(), "-Infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text([&] { GSB::Append(c.value); }), c.expected) << c.value;

    // Every text of a seeded spread of floats reads back as the same float.
    std::mt19937 random(7);
    // Draws whole 32-bit patterns, so both signs, tiny subnormal values and huge exponents can
    // turn up, not just numbers of everyday size.
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 2000; ++i) {
        const float value = std::bit_cast<float>(bits(random));
        // NaN is unequal even to itself and would fail the comparison below; infinities have their
        // own rows in the table above.
        if (!std::isfinite(value)) continue;
        const std::string text = Text([&] { GSB::Append(value); });
        // strtof returns the float nearest to the text, so equality means that no needed digit was
        // left out. Negative zero written as "0" passes too, because the two compare equal.
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
}

TEST_F(GlobalStringBuilderTest, EditingCountsUtf16Units) {
    GSB::Clear();
    GSB::Append("ab\xE2\x88\x9E");  // "ab∞": three characters
    EXPECT_EQ(GSB::Length(), 3);
    GSB::Append(U'\U0001F600');  // outside the basic plane: two units
    EXPECT_EQ(GSB::Length(), 5);
    // The argument is a number of units to take off the end. The emoji counts as two, so the
    // length goes from 5 back to 3.
    GSB::RemoveChar(2);
    EXPECT_EQ(GSB::ToString(false), "ab\xE2\x88\x9E");
    // Replaces a three-byte character with a one-byte one, and the next call does the reverse at
    // the front. Positions keep counting units, however the byte offsets move.
    GSB::Change(2, U'c');
    GSB::Change(0, U'时');
    EXPECT_EQ(GSB::ToString(false), "时bc");
    EXPECT_THROW(GSB::Change(3, U'x'), ArgumentOutOfRangeError);
    // Asking for more units than the three that are left empties the text and does not throw.
    GSB::RemoveChar(10);
    EXPECT_EQ(GSB::Length(), 0);
    GSB::AppendLine("x");
    // AppendLine left "x" and a newline; only the newline goes.
    GSB::RemoveEmptyLine();
    EXPECT_EQ(GSB::ToString(), "x");
}

}  // namespace
}  // namespace GameCode::Core
