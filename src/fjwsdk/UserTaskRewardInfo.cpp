/*
 * Reads one task reward from a JSON object through a single table of member names and fields;
 * UserTaskInfo::FromJson runs it on each entry of its reward list.
 */
#include "src/fjwsdk/UserTaskRewardInfo.h"

#include "src/fjwsdk/FJWRecordJson.h"

namespace {

using Reward = UserTaskRewardInfo;

constexpr FJWRecordJson::Field<Reward> kFields[] = {
    {"itemId", &Reward::itemId}, {"rewardType", &Reward::rewardType}, {"prizeCount", &Reward::prizeCount},
    {"levelChange", &Reward::levelChange}, {"coinType", &Reward::coinType}, {"period", &Reward::period},
    {"itemName", &Reward::itemName}, {"itemUrl", &Reward::itemUrl},
};

}  // namespace

UserTaskRewardInfo UserTaskRewardInfo::FromJson(const nlohmann::ordered_json& record) {
    // Comes first, so that no member is looked up in a list or a bare value.
    FJWRecordJson::RequireObject(record, "a task reward");
    UserTaskRewardInfo reward;
    FJWRecordJson::ReadFields(record, reward, kFields);
    return reward;
}
