/*
 * Checks that the full code version ends in 1671 without an override and otherwise equals
 * 103500000 plus the override, zero included.
 */
#include <gtest/gtest.h>

#include "src/core/access/GameVersions.h"

namespace GameCode::Core {
namespace {

TEST(GameVersionsTest, FullCodeVersionFollowsTheOverride) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> override;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"no override", std::nullopt, 103501671u},
        {"override 1700", 1700, 103501700u},
        {"override 0", 0, 103500000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameVersions::OverrideCodeVersion = c.override;
        EXPECT_EQ(GameVersions::GameCodeVersion(), c.expected);
    }
    // The override is static, so a value left here would reach later tests in the process.
    GameVersions::OverrideCodeVersion.reset();
}

}  // namespace
}  // namespace GameCode::Core
