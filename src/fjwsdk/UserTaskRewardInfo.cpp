#include "src/fjwsdk/UserTaskRewardInfo.h"

#include "src/fjwsdk/FJWRecordJson.h"

UserTaskRewardInfo UserTaskRewardInfo::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    RequireObject(record, "a task reward");
    UserTaskRewardInfo reward;
    reward.itemId = Text(record, "itemId", reward.itemId);
    reward.rewardType = Int32(record, "rewardType", reward.rewardType);
    reward.prizeCount = Int32(record, "prizeCount", reward.prizeCount);
    reward.levelChange = Int32(record, "levelChange", reward.levelChange);
    reward.coinType = Int32(record, "coinType", reward.coinType);
    reward.period = Int32(record, "period", reward.period);
    reward.itemName = Text(record, "itemName", reward.itemName);
    reward.itemUrl = Text(record, "itemUrl", reward.itemUrl);
    return reward;
}
