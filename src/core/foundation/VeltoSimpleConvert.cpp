/*
 * Turns a 32-bit integer into decimal text, independent of locale.
 */
#include "src/core/foundation/VeltoSimpleConvert.h"

#include <charconv>

namespace GameCode::Core {

std::string VeltoSimpleConvert::NumberToString(std::int32_t number) {
    // The longest text, -2147483648, takes 11 characters.
    char digits[12];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    return std::string(digits, result.ptr);
}

}  // namespace GameCode::Core
