/*
 * Reads typed members out of parsed host records. The by-name readers look a member up through
 * Member, keep the caller's current value when it is absent and otherwise pass it to a strict
 * value reader; those end in Unreadable when the type or range does not fit. Parse and
 * RequireObject check the document as a whole and belong before the member reads.
 */
#include "src/fjwsdk/FJWRecordJson.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "engine/core/Errors.h"

namespace FJWRecordJson {
namespace {

// Tries the three number forms of the JSON library in turn; a value that is none of them (null,
// boolean, string, array, object) falls through to the error at the end.
template <typename Int>
Int ReadInteger(const Json& value, const char* name, std::string_view record) {
    // Must come before the signed test, which is also true for unsigned values: one above the
    // int64 maximum would wrap to a negative number there.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) Unreadable(name, record);
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<Int>::min() || number > std::numeric_limits<Int>::max()) {
            Unreadable(name, record);
        }
        return static_cast<Int>(number);
    }
    // The upper bound is the negated minimum, 2 to the power 31 or 63, because a double holds it
    // exactly. The int64 maximum itself would round up to that power, and a test against it with
    // "greater than" would let 2 to the power 63 into an overflowing cast.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // A whole number written with a fraction part (5.0) still names an integer.
        if (std::trunc(number) != number || number < static_cast<double>(std::numeric_limits<Int>::min()) ||
            number >= -static_cast<double>(std::numeric_limits<Int>::min())) {
            Unreadable(name, record);
        }
        return static_cast<Int>(number);
    }
    Unreadable(name, record);
}

}  // namespace

void Unreadable(const char* name, std::string_view record) {
    throw Engine::FormatError(fmt::format("{} member \"{}\" has a value of the wrong type", record, name));
}

std::int32_t ReadInt32(const Json& value, const char* name, std::string_view record) {
    return ReadInteger<std::int32_t>(value, name, record);
}

std::int64_t ReadInt64(const Json& value, const char* name, std::string_view record) {
    return ReadInteger<std::int64_t>(value, name, record);
}

std::optional<std::string> ReadText(const Json& value, const char* name, std::string_view record) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    // Hosts send some ids as numbers.
    if (value.is_number_integer()) return value.dump();
    Unreadable(name, record);
}

Json Parse(std::string_view text) {
    // With exceptions switched off the parser returns a discarded value on bad input, which is
    // turned into the module's own error type here.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded()) throw Engine::FormatError("the record is not valid JSON");
    return document;
}

const Json* Member(const Json& record, const char* name) {
    // On a value that is not an object, find also returns end, so each member looks absent and the
    // defaults stay in place without an error. RequireObject is what catches such a record.
    const auto it = record.find(name);
    return it == record.end() ? nullptr : &*it;
}

std::int32_t Int32(const Json& record, const char* name, std::int32_t current) {
    const Json* value = Member(record, name);
    // Only an absent member keeps the current value; one that is present but null throws, unlike
    // in Text.
    return value ? ReadInt32(*value, name) : current;
}

std::int64_t Int64(const Json& record, const char* name, std::int64_t current) {
    const Json* value = Member(record, name);
    return value ? ReadInt64(*value, name) : current;
}

std::optional<std::string> Text(const Json& record, const char* name, const std::optional<std::string>& current) {
    const Json* value = Member(record, name);
    return value ? ReadText(*value, name) : current;
}

std::map<std::string, std::int32_t> Int32Map(const Json& record, const char* name,
                                             const std::map<std::string, std::int32_t>& current) {
    const Json* value = Member(record, name);
    if (value == nullptr) return current;
    std::map<std::string, std::int32_t> map;
    if (value->is_null()) return map;
    if (!value->is_object()) Unreadable(name);
    // The result starts empty, so entries of the current map are not merged in. An unreadable
    // amount is reported under the map's name, not its key.
    for (const auto& [key, amount] : value->items()) map[key] = ReadInt32(amount, name);
    return map;
}

void RequireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw Engine::FormatError(fmt::format("{} is not a JSON object", what));
}

bool IsNullOrWhiteSpace(const std::optional<std::string>& text) {
    // The white space of the host platform's string test, as UTF-8.
    static constexpr std::array<std::string_view, 25> kSpaces = {
        " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
        "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
        "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    if (!text) return true;
    std::string_view rest = *text;
    while (!rest.empty()) {
        // Compares whole encoded characters, since most of these spaces take two or three bytes;
        // the matched one is then removed at its full length. A space followed by U+3000 is used
        // up in steps of 1 and 3 bytes.
        const auto space = std::find_if(kSpaces.begin(), kSpaces.end(),
                                        [&](std::string_view candidate) { return rest.starts_with(candidate); });
        if (space == kSpaces.end()) return false;
        rest.remove_prefix(space->size());
    }
    return true;
}

}  // namespace FJWRecordJson
