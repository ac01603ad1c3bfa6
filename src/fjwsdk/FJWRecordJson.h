#pragma once
// Internal: readers of the host's JSON records (user, tasks, shop entries) shared by their parsers.
// Each throws Engine::FormatError naming the member, never quoting its value.
//
//     const Json document = FJWRecordJson::Parse(text);                  // not JSON: FormatError
//     info.isComplete = FJWRecordJson::Int32(document, "isComplete", info.isComplete);
//     FJWRecordJson::ReadFields(document, reward, kRewardFields);       // a table of members
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

namespace FJWRecordJson {

using Json = nlohmann::ordered_json;

/// What a wrong-type error calls the record: "<record> member \"<name>\" has a value of the wrong type".
inline constexpr std::string_view kRecord = "record";

/// Throws the wrong-type error for the member `name` of a `record`.
[[noreturn]] void Unreadable(const char* name, std::string_view record = kRecord);
/// A member's value as an integer: a whole number in range (5.0 included), else throws.
std::int32_t ReadInt32(const Json& value, const char* name, std::string_view record = kRecord);
std::int64_t ReadInt64(const Json& value, const char* name, std::string_view record = kRecord);
/// A member's value as text: null gives none; a string, or an integer as its digits, else throws.
std::optional<std::string> ReadText(const Json& value, const char* name, std::string_view record = kRecord);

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

/// One member of a record type: its JSON name and the field it fills.
template <typename Record>
struct Field {
    const char* name;
    std::variant<std::optional<std::string> Record::*, std::int32_t Record::*> member;
};

/// Reads the listed members, in their order, as Text and Int32 do: absent ones keep their value.
template <typename Record, std::size_t Count>
void ReadFields(const Json& json, Record& record, const Field<Record> (&fields)[Count]) {
    for (const Field<Record>& field : fields) {
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::int32_t Record::*>) {
                    record.*member = Int32(json, field.name, record.*member);
                } else {
                    record.*member = Text(json, field.name, record.*member);
                }
            },
            field.member);
    }
}

/// Null, empty, or only white space (Unicode spaces and line breaks included).
bool IsNullOrWhiteSpace(const std::optional<std::string>& text);

}  // namespace FJWRecordJson
