/*
 * Runs StripTags over a table of inputs: known tags vanish in upper or lower case, while unknown
 * tags, unclosed tags and ordinary less-than signs stay.
 */
#include "engine/ui/RichText.h"

#include <gtest/gtest.h>

#include <string>

namespace Engine::UI {
namespace {

struct StripCase {
    const char* name;
    std::string input;
    std::string expected;
};

class RichTextTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(RichTextTest, StripsKnownTagsOnly) { EXPECT_EQ(RichText::StripTags(GetParam().input), GetParam().expected); }

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In BracketInsideTagKept the inner tag goes, and the text left around it stays
// even though it now looks like a tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, RichTextTest,
    ::testing::Values(
        StripCase{"AlignWithQuotedValue", "<align=\"center\">没有可用更新资源", "没有可用更新资源"},
        StripCase{"ColorPair", "<color=#ff0000>1.2M</color> left", "1.2M left"},
        StripCase{"NestedAndUpperCase", "<B><i>x</i></B>", "x"},
        StripCase{"LineBreaksKept", "<align=\"center\">a\n\nb", "a\n\nb"},
        StripCase{"LessThanInProse", "a < b and c > d", "a < b and c > d"},
        StripCase{"UnknownTagKept", "<3 <blink>x</blink>", "<3 <blink>x</blink>"},
        StripCase{"UnclosedTagKept", "50% <color=red", "50% <color=red"},
        StripCase{"BracketInsideTagKept", "<color=<b>>x", "<color=>x"},
        StripCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Engine::UI
