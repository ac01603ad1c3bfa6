/*
 * Checks the limit on how deeply JSON text may nest. Nested builds text of an exact depth, and a
 * table compares the verdict at the limit, just past it and far beyond. Within measures depth and
 * does not validate: text that is no JSON at all passes.
 */
#include "engine/core/JsonDepth.h"

#include <gtest/gtest.h>

#include <string>

namespace Engine {
namespace {

// Alternates lists and objects and closes them in reverse: Nested(3) gives [{"k":[0]}].
std::string Nested(int depth, const std::string& inner = "0") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
    text += inner;
    for (int i = depth - 1; i >= 0; --i) text += i % 2 == 0 ? "]" : "}";
    return text;
}

TEST(JsonDepthTest, RefusesOnlyWhatNestsPastTheBound) {
    struct Case {
        const char* name;
        std::string text;
        bool within;
    };
    // Brackets inside a string do not count, even after an escaped quote, which must not end the
    // string. A closed list gives its depth back, so two lists of 50 levels side by side reach 50
    // and not 100.
    const Case cases[] = {
        {"flat", R"({"a":1,"b":[1,2]})", true},
        {"at the bound", Nested(JsonDepth::kMaxDepth), true},
        {"one past", Nested(JsonDepth::kMaxDepth + 1), false},
        {"twenty thousand", Nested(20000), false},
        {"brackets inside a string", "[\"" + std::string(1000, '[') + "\"]", true},
        {"escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"siblings do not add up", std::string(50, '[') + std::string(50, ']') + std::string(50, '[') +
                                       std::string(50, ']'), true},
        {"unbalanced closers", std::string(1000, ']') + Nested(JsonDepth::kMaxDepth), true},
        {"not json", "plain text", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonDepth::Within(c.text), c.within) << c.name;
    }
    // A second argument replaces the default limit: depth 3 is past 2.
    EXPECT_FALSE(JsonDepth::Within(Nested(3), 2));
}

}  // namespace
}  // namespace Engine
