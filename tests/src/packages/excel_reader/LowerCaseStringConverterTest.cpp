/*
 * Checks locale-independent lower-casing of UTF-8 text, with the result unpacked from a std::any,
 * and the exception for absent text.
 */
#include "src/packages/excel_reader/LowerCaseStringConverter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace VorirUvazu::ExcelReader {
namespace {

TEST(LowerCaseStringConverterTest, InvariantLowerCase) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    // The last Σ of the Greek row becomes σ and not the word-final ς, so the mapping ignores a
    // letter's place in the word. In the last row the literals are split because "\xFFB" would be
    // read as one hex escape.
    const Case cases[] = {
        {"ascii", "Hello WORLD 42", "hello world 42"},
        {"empty", "", ""},
        {"latin-1", "ÄÖÜ ÀÉ", "äöü àé"},
        {"greek", "ΣΑΣ", "σασ"},
        {"cyrillic", "ПРИВЕТ", "привет"},
        {"dotted capital I is kept", "İ", "İ"},
        {"dotless small i unchanged", "ı", "ı"},
        {"chinese has no case", "尝试ABC", "尝试abc"},
        {"outside the basic plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // U+10400 -> U+10428
        {"fullwidth", "ＡＢ", "ａｂ"},
        {"invalid bytes stay", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
    };
    LowerCaseStringConverter converter;
    for (const Case& c : cases) {
        EXPECT_EQ(std::any_cast<std::string>(converter.Convert(nullptr, c.text)), c.expected) << c.name;
    }
}

TEST(LowerCaseStringConverterTest, NoTextIsAnError) {
    LowerCaseStringConverter converter;
    // Absent text throws, whereas empty text converts to empty text.
    EXPECT_THROW(converter.Convert(nullptr, std::nullopt), std::invalid_argument);
}

}  // namespace
}  // namespace VorirUvazu::ExcelReader
