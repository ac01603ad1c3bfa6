/*
 * Checks which texts the converter treats as no value and that other text comes back unchanged.
 */
#include "src/packages/excel_reader/NullStringConverter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace VorirUvazu::ExcelReader {
namespace {

TEST(NullStringConverterTest, NullWordsAndEmptyTextGiveNoValue) {
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        std::optional<std::string> expected;
    };
    // The three accepted spellings match exactly: a different mix of capitals or one leading space
    // makes the word ordinary text.
    const Case cases[] = {
        {"no text", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"null", "null", std::nullopt},
        {"Null", "Null", std::nullopt},
        {"NULL", "NULL", std::nullopt},
        {"first letter small, rest capitals", "nULL", "nULL"},
        {"mixed", "NuLL", "NuLL"},
        {"surrounding spaces", " null", " null"},
        {"plain text", "sword", "sword"},
    };
    NullStringConverter converter;
    for (const Case& c : cases) {
        // No value means an empty std::any, not an empty string. has_value() is therefore asserted
        // first, because any_cast on an empty any would throw.
        const std::any value = converter.Convert(nullptr, c.text);
        if (c.expected) {
            ASSERT_TRUE(value.has_value()) << c.name;
            EXPECT_EQ(std::any_cast<std::string>(value), *c.expected) << c.name;
        } else {
            EXPECT_FALSE(value.has_value()) << c.name;
        }
    }
}

}  // namespace
}  // namespace VorirUvazu::ExcelReader
