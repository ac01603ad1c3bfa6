/*
 * Reads, merges and writes the user record through one table that pairs each JSON name with a
 * class member. The type of that member, held in a variant, selects the reader or writer, so
 * parsing, merging and output all cover the same members. Both ways in go through ParseObject and
 * then FromObject, which builds a separate user; a merge copies from that user only after
 * everything has been read.
 */
#include "src/fjwsdk/FJWUser.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <variant>

#include "engine/core/Errors.h"
#include "engine/core/JsonDepth.h"
#include "src/fjwsdk/FJWRecordJson.h"

namespace {

using Json = FJWRecordJson::Json;
using TextMember = std::optional<std::string> FJWUser::*;
using Int32Member = std::int32_t FJWUser::*;
using Int64Member = std::int64_t FJWUser::*;
using BoolMember = bool FJWUser::*;
using CoinsMember = std::map<std::int32_t, std::int32_t> FJWUser::*;

// The variant alternative decides which JSON values are accepted, so changing a member's type in
// the class also changes its format. A new member of a type already listed needs only a row in
// kFields.
struct Field {
    const char* name;
    std::variant<TextMember, Int32Member, Int64Member, BoolMember, CoinsMember> member;
};

// The record's JSON members, in their order.
const Field kFields[] = {
    {"avatarId", &FJWUser::avatarId},         {"avatarUrl", &FJWUser::avatarUrl},
    {"bindPhone", &FJWUser::bindPhone},       {"canPlayAppTime", &FJWUser::canPlayAppTime},
    {"canPlayGame", &FJWUser::canPlayGame},   {"gradeId", &FJWUser::gradeId},
    {"hasSetPassword", &FJWUser::hasSetPassword}, {"isbind", &FJWUser::isbind},
    {"needInit", &FJWUser::needInit},         {"niceName", &FJWUser::niceName},
    {"phone", &FJWUser::phone},               {"sex", &FJWUser::sex},
    {"termId", &FJWUser::termId},             {"uid", &FJWUser::uid},
    {"unReadCount", &FJWUser::unReadCount},   {"uname", &FJWUser::uname},
    {"fjwuss", &FJWUser::fjwuss},             {"unitId", &FJWUser::unitId},
    {"bookId", &FJWUser::bookId},             {"userLeve", &FJWUser::userLeve},
    {"studyStreakDays", &FJWUser::studyStreakDays}, {"coins", &FJWUser::coins},
};

// Being a string_view, it makes the comparison with a field's name compare the text and not the
// pointers.
constexpr std::string_view kTokenMember = "fjwuss";

// Errors name the member, never its value: the record carries the session token.
constexpr std::string_view kUserRecord = "user record";

// Marked noreturn because ReadBool ends with this call and has no value to return after it.
[[noreturn]] void Unreadable(const char* name) { FJWRecordJson::Unreadable(name, kUserRecord); }

std::int32_t ReadInt32(const Json& value, const char* name) {
    return FJWRecordJson::ReadInt32(value, name, kUserRecord);
}

std::int64_t ReadInt64(const Json& value, const char* name) {
    return FJWRecordJson::ReadInt64(value, name, kUserRecord);
}

std::optional<std::string> ReadText(const Json& value, const char* name) {
    return FJWRecordJson::ReadText(value, name, kUserRecord);
}

// Accepts a JSON boolean or an integer, where any nonzero number is true: 0 gives false, 2 gives
// true. Null, text and fractions such as 1.0 are rejected.
bool ReadBool(const Json& value, const char* name) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return ReadInt64(value, name) != 0;
    Unreadable(name);
}

// JSON object keys are text, so each key is turned into a number here: {"1": 120, "+2": 5} gives
// coins 1 and 2. Null gives an empty map, and one bad key or amount rejects the whole member.
std::map<std::int32_t, std::int32_t> ReadCoins(const Json& value, const char* name) {
    std::map<std::int32_t, std::int32_t> coins;
    if (value.is_null()) return coins;
    if (!value.is_object()) Unreadable(name);
    for (const auto& [key, amount] : value.items()) {
        std::int32_t coinId = 0;
        const char* first = key.data();
        const char* last = first + key.size();
        // from_chars does not take a leading plus sign, so it is stepped over first.
        if (first != last && *first == '+') ++first;
        const auto [end, error] = std::from_chars(first, last, coinId);
        // All three tests count: the error covers non-numbers and values outside 32 bits, the end
        // test refuses a tail as in "12x", and the last refuses an empty key or a lone "+".
        if (error != std::errc() || end != last || first == last) Unreadable(name);
        // Keys that give the same number, such as "7" and "+7", share one entry, and the one read
        // later wins.
        coins[coinId] = ReadInt32(amount, name);
    }
    return coins;
}

// The branches have no else, so a new variant alternative without its own branch here would
// compile and be silently skipped.
void Read(FJWUser& user, const Field& field, const Json& value) {
    std::visit(
        [&](auto member) {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, TextMember>) user.*member = ReadText(value, field.name);
            if constexpr (std::is_same_v<Member, Int32Member>) user.*member = ReadInt32(value, field.name);
            if constexpr (std::is_same_v<Member, Int64Member>) user.*member = ReadInt64(value, field.name);
            if constexpr (std::is_same_v<Member, BoolMember>) user.*member = ReadBool(value, field.name);
            if constexpr (std::is_same_v<Member, CoinsMember>) user.*member = ReadCoins(value, field.name);
        },
        field.member);
}

Json Write(const FJWUser& user, const Field& field) {
    return std::visit(
        [&](auto member) -> Json {
            using Member = decltype(member);
            if constexpr (std::is_same_v<Member, TextMember>) {
                // An unset text is written as null instead of being left out, so the output holds
                // every name in the table.
                return user.*member ? Json(*(user.*member)) : Json(nullptr);
            } else if constexpr (std::is_same_v<Member, CoinsMember>) {
                Json coins = Json::object();
                for (const auto& [coinId, amount] : user.*member) coins[std::to_string(coinId)] = amount;
                return coins;
            } else {
                return Json(user.*member);
            }
        },
        field.member);
}

void Copy(FJWUser& to, const FJWUser& from, const Field& field) {
    std::visit([&](auto member) { to.*member = from.*member; }, field.member);
}

Json ParseObject(std::string_view json) {
    // The depth is tested on the raw text, before any document is built from it.
    if (!Engine::JsonDepth::Within(json)) throw Engine::FormatError("the user record is nested too deeply");
    // With exceptions turned off, a syntax error gives a discarded value, which is not an object
    // and so fails the next test.
    Json document = Json::parse(json, nullptr, false);
    if (!document.is_object()) throw Engine::FormatError("the user record is not a JSON object");
    return document;
}

// A member the document lacks keeps its initial value from the class, so canPlayGame stays true
// when it is not mentioned.
FJWUser FromObject(const Json& document) {
    FJWUser user;
    for (const Field& field : kFields) {
        const auto it = document.find(field.name);
        if (it != document.end()) Read(user, field, *it);
    }
    return user;
}

}  // namespace

FJWUser FJWUser::FromJson(std::string_view json) { return FromObject(ParseObject(json)); }

void FJWUser::FromJsonAndKeepAllDefault(std::string_view json) {
    const Json document = ParseObject(json);
    // Reading everything into a second user first means that a bad member throws before this one
    // has been touched.
    const FJWUser fresh = FromObject(document);
    // A member is replaced whole: with coins {1: 50}, merging {"coins": {"2": 5}} leaves only coin
    // 2, and since fjwuss is absent there, it becomes null.
    for (const Field& field : kFields) {
        // An absent token reads as a logout, so it is always taken over.
        if (field.name == kTokenMember || document.contains(field.name)) Copy(*this, fresh, field);
    }
}

std::string FJWUser::ToJson() const {
    Json record = Json::object();
    for (const Field& field : kFields) record[field.name] = Write(*this, field);
    // The text includes fjwuss, so it must be kept as secret as the token. dump throws nlohmann's
    // type_error when a text is not valid UTF-8.
    return record.dump();
}

std::int32_t FJWUser::GetCoin(std::int32_t coinId) const {
    // Uses find because operator[] would insert an entry and cannot be called on a const map.
    const auto it = coins.find(coinId);
    return it == coins.end() ? 0 : it->second;
}

// An amount of 0 stays in the map as an entry, so ToJson still writes it.
void FJWUser::AddCoin(std::int32_t coinId, std::int32_t num) { coins[coinId] = num; }
