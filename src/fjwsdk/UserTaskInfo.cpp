#include "src/fjwsdk/UserTaskInfo.h"

#include "engine/core/Errors.h"
#include "src/fjwsdk/FJWRecordJson.h"

UserTaskInfo UserTaskInfo::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    RequireObject(record, "a task");
    UserTaskInfo task;
    task.taskUuid = Text(record, "taskUuid", task.taskUuid);
    task.taskUrl = Text(record, "taskUrl", task.taskUrl);
    task.userTaskUuid = Text(record, "userTaskUuid", task.userTaskUuid);
    task.name = Text(record, "name", task.name);
    task.description = Text(record, "description", task.description);
    task.baseType = Text(record, "baseType", task.baseType);
    task.matchId = Text(record, "matchId", task.matchId);
    if (const Json* rewards = Member(record, "rewardInfo"); rewards != nullptr && !rewards->is_null()) {
        if (!rewards->is_array()) throw Engine::FormatError("record member \"rewardInfo\" is not a list");
        for (const Json& reward : *rewards) task.rewardInfo.push_back(UserTaskRewardInfo::FromJson(reward));
    }
    task.isComplete = Int32(record, "isComplete", task.isComplete);
    task.isClaimed = Int32(record, "isClaimed", task.isClaimed);
    task.total = Int32(record, "total", task.total);
    task.progress = Int32(record, "progress", task.progress);
    task.alertComplete = Int32(record, "alertComplete", task.alertComplete);
    task.alertClaim = Int32(record, "alertClaim", task.alertClaim);
    task.isShow = Int32(record, "isShow", task.isShow);
    return task;
}
