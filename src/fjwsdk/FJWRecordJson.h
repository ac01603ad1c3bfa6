#pragma once
// Internal: readers of the host's JSON records (tasks, shop entries) shared by their parsers.
// Each throws Engine::FormatError naming the member, never quoting its value.
//
//     const Json document = FJWRecordJson::Parse(text);                  // not JSON: FormatError
//     info.isComplete = FJWRecordJson::Int32(document, "isComplete", info.isComplete);
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace FJWRecordJson {

using Json = nlohmann::ordered_json;

/// The document; text that is not JSON throws.
Json Parse(std::string_view text);
/// The member of an object record, or null when absent.
const Json* Member(const Json& record, const char* name);
/// An int32 member: absent keeps `current`; a whole number in range, else throws.
std::int32_t Int32(const Json& record, const char* name, std::int32_t current);
std::int64_t Int64(const Json& record, const char* name, std::int64_t current);
/// A text member: absent keeps `current`; null gives none; a string, or an integer as its digits.
std::optional<std::string> Text(const Json& record, const char* name, const std::optional<std::string>& current);
/// An object of int32 members; absent keeps `current`, null gives an empty map.
std::map<std::string, std::int32_t> Int32Map(const Json& record, const char* name,
                                             const std::map<std::string, std::int32_t>& current);
/// Throws unless value is an object; `what` names the record.
void RequireObject(const Json& value, std::string_view what);

/// Null, empty, or only white space (Unicode spaces and line breaks included).
bool IsNullOrWhiteSpace(const std::optional<std::string>& text);

}  // namespace FJWRecordJson
