/*
 * Checks what an attribute stores and how it hands out its converter. The constructor table looks
 * only at the stored order and converter type. The later tests call Convert() repeatedly and
 * compare the pointers, to tell a kept converter from a newly made one. A file-local counter does
 * the same for a type whose instances cannot serve as converters, since there the returned null
 * says nothing about how often it was built.
 */
#include "src/packages/excel_reader/ExcelAttribute.h"

#include <gtest/gtest.h>

#include <string>

#include "src/packages/excel_reader/LowerCaseStringConverter.h"
#include "src/packages/excel_reader/NullStringConverter.h"

namespace VorirUvazu::ExcelReader {
namespace {

// Outlives a single test, so a test that reads it sets it to 0 first.
int madeNonConverters = 0;
struct NotAConverter {
    NotAConverter() { ++madeNonConverters; }
};

TEST(ExcelAttributeTest, Constructors) {
    struct Case {
        const char* name;
        ExcelAttribute attribute;
        int order;
        bool hasType;
    };
    // An order that was not given reads back as -1.
    const Case cases[] = {
        {"none", ExcelAttribute(), -1, false},
        {"type only", ExcelAttribute(ConverterType::Of<NullStringConverter>()), -1, true},
        {"order only", ExcelAttribute(3), 3, false},
        {"order and type", ExcelAttribute(2, ConverterType::Of<NullStringConverter>()), 2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.attribute.order, c.order) << c.name;
        EXPECT_EQ(static_cast<bool>(c.attribute.converterType), c.hasType) << c.name;
    }
}

TEST(ExcelAttributeTest, OrderAloneHasNoConverter) {
    ExcelAttribute attribute(3);
    EXPECT_EQ(attribute.Convert(), nullptr);
}

TEST(ExcelAttributeTest, ConverterIsMadeOnceAndKept) {
    ExcelAttribute attribute(1, ConverterType::Of<LowerCaseStringConverter>());
    ICustomConverter* converter = attribute.Convert();
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(attribute.Convert(), converter);
    EXPECT_NE(dynamic_cast<LowerCaseStringConverter*>(converter), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(converter->Convert(nullptr, "AbC")), "abc");
    // A copy takes over order and converter type but not the converter already made, so its first
    // Convert() builds a second one.
    ExcelAttribute copy = attribute;
    EXPECT_EQ(copy.order, 1);
    EXPECT_NE(copy.Convert(), converter);
    EXPECT_TRUE(copy.converterType == attribute.converterType);
}

TEST(ExcelAttributeTest, TypeThatIsNoConverterGivesNullAndIsTriedAgain) {
    ExcelAttribute attribute(ConverterType::Of<NotAConverter>());
    madeNonConverters = 0;
    EXPECT_EQ(attribute.Convert(), nullptr);
    EXPECT_EQ(attribute.Convert(), nullptr);
    EXPECT_EQ(madeNonConverters, 2);
}

}  // namespace
}  // namespace VorirUvazu::ExcelReader
