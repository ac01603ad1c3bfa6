#pragma once
// One reward of a host task; coinType 0 means the reward is an item, not a currency.
//
//     UserTaskRewardInfo reward = UserTaskRewardInfo::FromJson(FJWRecordJson::Parse(R"({"itemId":"7"})"));
//     bool item = reward.coinType == 0 && reward.itemId && !reward.itemId->empty();
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class UserTaskRewardInfo {
public:
    std::optional<std::string> itemId;
    std::int32_t rewardType = 0;
    std::int32_t prizeCount = 0;
    std::int32_t levelChange = 0;
    /// Currency of the reward; 0: not a currency.
    std::int32_t coinType = 0;
    std::int32_t period = 0;
    std::optional<std::string> itemName;
    std::optional<std::string> itemUrl;

    /// Members present in the object replace the initial values; anything but an object, or a
    /// value of the wrong type, throws Engine::FormatError.
    static UserTaskRewardInfo FromJson(const nlohmann::ordered_json& record);
};
