/*
 * Checks the JSON type and range of a value before assigning it, and reports a mismatch through
 * Fail, so an output is left untouched when its reader throws.
 */
#include "src/bootstrap/BootstrapJson.h"

#include <limits>

#include "engine/core/Errors.h"
#include "engine/core/JsonDepth.h"

namespace GameCode::Bootstrap::detail {
namespace {

[[noreturn]] void Fail(std::string_view name, std::string_view expected) {
    throw Engine::FormatError("member \"" + std::string(name) + "\" is not " + std::string(expected));
}

}  // namespace

nlohmann::ordered_json ParseObject(std::string_view text, std::string_view what) {
    // Depth is checked on the raw text, before the parser builds any nested values.
    if (!Engine::JsonDepth::Within(text)) {
        throw Engine::FormatError("the " + std::string(what) + " is nested too deeply");
    }
    // With exceptions off, malformed text gives a discarded value, which is not an object, so it
    // ends in the same error as valid JSON of another type.
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!object.is_object()) throw Engine::FormatError("the " + std::string(what) + " is not a JSON object");
    return object;
}

void ReadInt32(const nlohmann::ordered_json& value, std::string_view name, std::int32_t& out) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    // is_number_integer is also true for unsigned values, so this case comes first. Read as
    // signed, 18446744073709551615 would turn into -1 and pass the range check. A value such as
    // 1.0 is a float and fails.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(kMax)) Fail(name, "a 32-bit integer");
        out = static_cast<std::int32_t>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < kMin || number > kMax) Fail(name, "a 32-bit integer");
        out = static_cast<std::int32_t>(number);
    } else {
        Fail(name, "a 32-bit integer");
    }
}

void ReadBool(const nlohmann::ordered_json& value, std::string_view name, bool& out) {
    if (!value.is_boolean()) Fail(name, "true or false");
    out = value.get<bool>();
}

void ReadText(const nlohmann::ordered_json& value, std::string_view name, std::optional<std::string>& out) {
    if (value.is_null()) {
        out.reset();
    } else if (value.is_string()) {
        out = value.get<std::string>();
    } else {
        Fail(name, "a text");
    }
}

}  // namespace GameCode::Bootstrap::detail
