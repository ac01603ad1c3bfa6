/*
 * Supports the enum converter with error logging and a strict integer parser that returns no
 * value, rather than a partial one, on bad text.
 */
#include "src/packages/excel_reader/EnumConverter.h"

#include <fmt/format.h>

#include "engine/core/Log.h"

namespace VorirUvazu::ExcelReader::Detail {
namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void LogEnumConversionError(std::string_view fullName, std::string_view text) {
    Engine::Log::Error(fmt::format("尝试转换枚举{}时发生了错误，不存在{}对应的值，因此返回默认值", fullName, text));
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsWhiteSpace(text[begin])) ++begin;
    while (end > begin && IsWhiteSpace(text[end - 1])) --end;
    bool negative = false;
    if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
        negative = text[begin] == '-';
        ++begin;
    }
    // Blank text or a lone sign has no digits and is not a number.
    if (begin == end) return std::nullopt;
    std::int64_t magnitude = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Checking after each digit keeps long input from overflowing the 64-bit sum. The limit is
        // one above the 32-bit maximum because -2147483648 is valid.
        if (magnitude > 2147483648LL) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Rejects a positive 2147483648, which the loop lets through.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace VorirUvazu::ExcelReader::Detail
