#pragma once
// The logged-in user as the host reports it in its login callback: identity, session token
// (fjwuss), school position, account flags, study streak and coins. Members are the JSON names.
//
//     FJWUser user = FJWUser::FromJson(payload);       // a whole record
//     user.FromJsonAndKeepAllDefault(laterPayload);    // merge: only members present change
//     int gold = user.GetCoin(1);
//     user.AddCoin(1, 120);                            // sets, does not add
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class FJWUser {
public:
    std::optional<std::string> avatarId;
    std::optional<std::string> avatarUrl;
    std::int32_t bindPhone = 0;
    std::int32_t canPlayAppTime = 0;
    bool canPlayGame = true;
    std::int32_t gradeId = 0;
    std::int32_t hasSetPassword = 0;
    std::int32_t isbind = 0;
    std::int32_t needInit = 0;
    std::optional<std::string> niceName;
    std::optional<std::string> phone;
    std::int32_t sex = 0;
    std::int32_t termId = 0;
    std::optional<std::string> uid;
    std::int32_t unReadCount = 0;
    std::optional<std::string> uname;
    /// The login session token: a secret, never logged.
    std::optional<std::string> fjwuss;
    std::int64_t unitId = 0;
    std::optional<std::string> bookId;
    std::optional<std::string> userLeve;
    std::int32_t studyStreakDays = 0;
    /// Amount per coin id.
    std::map<std::int32_t, std::int32_t> coins;

    /// A whole record: the initial values, then every member the JSON object holds. Throws
    /// Engine::FormatError (whose text never quotes the input) for anything else.
    static FJWUser FromJson(std::string_view json);
    /// Merges a partial record: members present in the object replace, absent ones stay, except
    /// fjwuss, which becomes null when absent. On error (as FromJson) nothing changes.
    void FromJsonAndKeepAllDefault(std::string_view json);
    /// The record as JSON text, members in declaration order.
    std::string ToJson() const;

    /// 0 for a coin never set; does not add it.
    std::int32_t GetCoin(std::int32_t coinId) const;
    /// Sets the amount, replacing any earlier one.
    void AddCoin(std::int32_t coinId, std::int32_t num);
    bool IsBind() const { return isbind == 1; }
};
