/*
 * Reads a full task list from JSON into shared task objects, checking the members that later
 * grouping and matching depend on.
 */
#include "src/fjwsdk/UserTask.h"

#include "engine/core/Errors.h"
#include "src/fjwsdk/FJWRecordJson.h"

UserTask UserTask::FromJson(const nlohmann::ordered_json& record) {
    using namespace FJWRecordJson;
    RequireObject(record, "a task list");
    UserTask list;
    list.roleId = Int64(record, "roleId", list.roleId);
    list.date = Int32(record, "date", list.date);
    list.total = Int32(record, "total", list.total);
    const Json* tasks = Member(record, "taskList");
    // A missing or null taskList is refused, while an empty one is accepted; total is not compared
    // with the number of tasks.
    if (tasks == nullptr || !tasks->is_array()) throw Engine::FormatError("a task list needs a \"taskList\" list");
    for (const Json& element : *tasks) {
        auto task = std::make_shared<UserTaskInfo>(UserTaskInfo::FromJson(element));
        // One task without either text rejects the whole list, so no partial list reaches the
        // caller.
        if (!task->taskUuid || !task->baseType) {
            throw Engine::FormatError("every task of a task list needs a \"taskUuid\" and a \"baseType\"");
        }
        list.taskList.push_back(std::move(task));
    }
    return list;
}
