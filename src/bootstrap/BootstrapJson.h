#pragma once
// Internal: strict readers for the start-up's JSON records. A member of the wrong JSON type is a
// format error naming the member (never quoting the input); a missing member keeps its default.
//
//     const nlohmann::ordered_json object = ParseObject(text, "configuration response");
//     ReadMember(object, "errNo", response.errNo);
//     ReadMember(object, "errstr", response.errstr);
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace GameCode::Bootstrap::detail {

/// The text parsed as a JSON object; throws Engine::FormatError otherwise.
nlohmann::ordered_json ParseObject(std::string_view text, std::string_view what);

/// A 32-bit integer member: a JSON integer in range.
void ReadInt32(const nlohmann::ordered_json& value, std::string_view name, std::int32_t& out);
/// A boolean member: JSON true or false.
void ReadBool(const nlohmann::ordered_json& value, std::string_view name, bool& out);
/// A text member: a JSON string, or null.
void ReadText(const nlohmann::ordered_json& value, std::string_view name, std::optional<std::string>& out);

/// Reads object[name] with the reader for out's type when the member is present.
template <typename T>
void ReadMember(const nlohmann::ordered_json& object, std::string_view name, T& out) {
    const auto found = object.find(name);
    if (found == object.end()) return;
    if constexpr (std::is_same_v<T, std::int32_t>) {
        ReadInt32(*found, name, out);
    } else if constexpr (std::is_same_v<T, bool>) {
        ReadBool(*found, name, out);
    } else {
        ReadText(*found, name, out);
    }
}

}  // namespace GameCode::Bootstrap::detail
