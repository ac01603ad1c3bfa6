/*
 * Checks the decimal text of 32-bit integers at both limits; the minimum matters because its
 * positive counterpart does not fit in 32 bits, so a conversion that negates first would overflow.
 */
#include "src/core/foundation/VeltoSimpleConvert.h"

#include <gtest/gtest.h>

#include <limits>

namespace GameCode::Core {
namespace {

TEST(VeltoSimpleConvertTest, PlainDecimalText) {
    struct Case {
        std::int32_t number;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {1234567, "1234567"},
                          {std::numeric_limits<std::int32_t>::min(), "-2147483648"},
                          {std::numeric_limits<std::int32_t>::max(), "2147483647"}};
    for (const Case& c : cases) EXPECT_EQ(VeltoSimpleConvert::NumberToString(c.number), c.text) << c.number;
}

}  // namespace
}  // namespace GameCode::Core
