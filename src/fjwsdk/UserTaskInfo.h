#pragma once
// One host task: ids, texts, group key (baseType), rewards and progress. Order sorts complete
// tasks after open ones.
//
//     UserTaskInfo task = UserTaskInfo::FromJson(FJWRecordJson::Parse(payload));
//     std::sort(tasks.begin(), tasks.end(), [](auto& a, auto& b) { return a->Order() < b->Order(); });
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/fjwsdk/UserTaskRewardInfo.h"

class UserTaskInfo {
public:
    static constexpr std::int32_t kCompleteOrder = 100000;

    /// The key of every lookup and update.
    std::optional<std::string> taskUuid;
    /// Opened with FJWSDK::OpenTaskLink.
    std::optional<std::string> taskUrl;
    std::optional<std::string> userTaskUuid;
    std::optional<std::string> name;
    std::optional<std::string> description;
    /// The group key.
    std::optional<std::string> baseType;
    std::optional<std::string> matchId;
    /// A JSON null gives an empty list.
    std::vector<UserTaskRewardInfo> rewardInfo;
    std::int32_t isComplete = 0;
    std::int32_t isClaimed = 0;
    std::int32_t total = 0;
    std::int32_t progress = 0;
    std::int32_t alertComplete = 0;
    std::int32_t alertClaim = 0;
    std::int32_t isShow = 0;

    /// kCompleteOrder when isComplete is above 0, else 0; not read from JSON.
    std::int32_t Order() const { return isComplete > 0 ? kCompleteOrder : 0; }

    /// Members present in the object replace the initial values; anything but an object, or a
    /// value of the wrong type, throws Engine::FormatError.
    static UserTaskInfo FromJson(const nlohmann::ordered_json& record);
};
