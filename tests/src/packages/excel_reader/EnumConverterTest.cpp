/*
 * Checks the conversion of cell text to an enum value. Text may be a constant's name or its
 * position in the list sorted by value, and the underlying number itself is not accepted. Text
 * that matches neither gives the zero value and logs one error, while empty or absent text gives
 * the zero value silently. The enums and their EnumConstants tables come first because the
 * converter reads names and values from those specializations.
 */
#include "src/packages/excel_reader/EnumConverter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"

namespace GameCode::Data {
// Declared out of value order and with gaps, so the three possible readings of a number differ.
// Sorted by value the list is Low, Mid, High: "1" means Mid, although High is declared second and
// no constant has the value 1.
enum class Tier { Low = 0, High = 5, Mid = 2 };
// Has no constant for 0, which separates the zero value from the first constant.
enum class Mark { First = 1, Second = 2 };
// The negative value shows how the sort treats the sign.
enum class Signed : int { Minus = -1, Zero = 0, Plus = 1 };
}  // namespace GameCode::Data

// A specialization has to be declared before the converter is first used with its enum. The pairs
// are listed in declaration order, so the sorting by value is left to the converter.
template <>
struct VorirUvazu::ExcelReader::EnumConstants<GameCode::Data::Tier> {
    // Appears in the error message, so the expected log lines depend on this exact spelling.
    static constexpr std::string_view fullName = "GameCode.Data.Tier";
    static constexpr std::array<std::pair<std::string_view, GameCode::Data::Tier>, 3> constants{
        {{"Low", GameCode::Data::Tier::Low}, {"High", GameCode::Data::Tier::High}, {"Mid", GameCode::Data::Tier::Mid}}};
};
template <>
struct VorirUvazu::ExcelReader::EnumConstants<GameCode::Data::Mark> {
    static constexpr std::string_view fullName = "GameCode.Data.Mark";
    static constexpr std::array<std::pair<std::string_view, GameCode::Data::Mark>, 2> constants{
        {{"First", GameCode::Data::Mark::First}, {"Second", GameCode::Data::Mark::Second}}};
};
template <>
struct VorirUvazu::ExcelReader::EnumConstants<GameCode::Data::Signed> {
    static constexpr std::string_view fullName = "GameCode.Data.Signed";
    static constexpr std::array<std::pair<std::string_view, GameCode::Data::Signed>, 3> constants{
        {{"Minus", GameCode::Data::Signed::Minus}, {"Zero", GameCode::Data::Signed::Zero}, {"Plus", GameCode::Data::Signed::Plus}}};
};

namespace VorirUvazu::ExcelReader {
namespace {

using GameCode::Data::Mark;
using GameCode::Data::Signed;
using GameCode::Data::Tier;
using Engine::LogLevel;

// Builds the whole expected message, which is compared character by character. It says that
// converting to the enum failed because no value matches the text, so the default is returned.
std::string ErrorLine(std::string_view type, std::string_view text) {
    return "尝试转换枚举" + std::string(type) + "时发生了错误，不存在" + std::string(text) + "对应的值，因此返回默认值";
}

TEST(EnumConverterTest, NamesAndPositionsInAscendingValueOrder) {
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        Tier expected;
        bool logs;
    };
    // "5" is the value of High, yet only positions 0 to 2 exist, so it fails. Spaces and a plus
    // sign around a position are accepted. "99999999999" doesn't fit in 32 bits and must be
    // reported, not wrapped round to some valid position.
    const Case cases[] = {
        {"name", "High", Tier::High, false},
        {"position 1 is Mid", "1", Tier::Mid, false},
        {"position 2 is High", "2", Tier::High, false},
        {"position 0 is Low", "0", Tier::Low, false},
        {"number with spaces and sign", " +1 ", Tier::Mid, false},
        {"value 5 is no position", "5", Tier::Low, true},
        {"negative position", "-1", Tier::Low, true},
        {"empty", "", Tier::Low, false},
        {"no text", std::nullopt, Tier::Low, false},
        {"name is case-sensitive", "high", Tier::Low, true},
        {"overflowing number", "99999999999", Tier::Low, true},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps the errors of earlier cases out of the comparison.
        Engine::LogCapture capture;
        EXPECT_EQ(EnumConverter<Tier>::Convert(c.text), c.expected) << c.name;
        // The text is dereferenced only for cases that log, so a case without text must have logs
        // set to false. Comparing whole lists also catches a second, unexpected error.
        const std::vector<std::string> expected =
            c.logs ? std::vector<std::string>{ErrorLine("GameCode.Data.Tier", *c.text)} : std::vector<std::string>{};
        EXPECT_EQ(capture.Texts(LogLevel::Error), expected) << c.name;
    }
}

// Empty text gives the number 0, which is no constant of Mark, while "0" is a position and gives
// First, whose value is 1.
TEST(EnumConverterTest, EmptyTextGivesTheValueZeroEvenWithoutSuchConstant) {
    EXPECT_EQ(static_cast<int>(EnumConverter<Mark>::Convert("")), 0);
    EXPECT_EQ(EnumConverter<Mark>::Convert("0"), Mark::First);
}

// As an unsigned 32-bit number -1 is 4294967295, which puts Minus behind Plus at position 2. A
// signed sort would make "0" mean Minus.
TEST(EnumConverterTest, NegativeValuesListAfterPositiveOnes) {
    // Listing order reads the values as unsigned numbers: Zero, Plus, Minus.
    EXPECT_EQ(EnumConverter<Signed>::Convert("0"), Signed::Zero);
    EXPECT_EQ(EnumConverter<Signed>::Convert("1"), Signed::Plus);
    EXPECT_EQ(EnumConverter<Signed>::Convert("2"), Signed::Minus);
}

TEST(EnumConverterTest, InterfaceConversionBoxesTheValue) {
    EnumConverter<Tier> converter;
    ICustomConverter& asInterface = converter;
    // std::any_cast needs the exact stored type. If the converter boxed the underlying int instead
    // of a Tier, this would throw std::bad_any_cast.
    EXPECT_EQ(std::any_cast<Tier>(asInterface.Convert(nullptr, "Mid")), Tier::Mid);
}

}  // namespace
}  // namespace VorirUvazu::ExcelReader
