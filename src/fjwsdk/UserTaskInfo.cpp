/*
 * Builds a UserTaskInfo from one JSON task: two tables pair member names with fields, and the
 * reward list between them is read by a loop of its own. Any failure leaves by exception, so a
 * half-filled task is not returned.
 */
#include "src/fjwsdk/UserTaskInfo.h"

#include "engine/core/Errors.h"
#include "src/fjwsdk/FJWRecordJson.h"

namespace {

using Task = UserTaskInfo;

// The members before and after the rewards, in their order.
constexpr FJWRecordJson::Field<Task> kTexts[] = {
    {"taskUuid", &Task::taskUuid}, {"taskUrl", &Task::taskUrl}, {"userTaskUuid", &Task::userTaskUuid},
    {"name", &Task::name}, {"description", &Task::description}, {"baseType", &Task::baseType},
    {"matchId", &Task::matchId},
};
constexpr FJWRecordJson::Field<Task> kCounts[] = {
    {"isComplete", &Task::isComplete}, {"isClaimed", &Task::isClaimed}, {"total", &Task::total},
    {"progress", &Task::progress}, {"alertComplete", &Task::alertComplete}, {"alertClaim", &Task::alertClaim},
    {"isShow", &Task::isShow},
};

}  // namespace

UserTaskInfo UserTaskInfo::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    RequireObject(record, "a task");
    UserTaskInfo task;
    ReadFields(record, task, kTexts);
    // A missing rewardInfo and a JSON null both leave the list empty.
    if (const Json* rewards = Member(record, "rewardInfo"); rewards != nullptr && !rewards->is_null()) {
        if (!rewards->is_array()) throw Engine::FormatError("record member \"rewardInfo\" is not a list");
        // One bad reward throws out of the loop, and the whole task is refused with it.
        for (const Json& reward : *rewards) task.rewardInfo.push_back(UserTaskRewardInfo::FromJson(reward));
    }
    ReadFields(record, task, kCounts);
    return task;
}
