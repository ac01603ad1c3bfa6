#pragma once
// A full host task list: the user's role, the list's date, the host's count and the tasks.
//
//     UserTask list = UserTask::FromJson(FJWRecordJson::Parse(payload));
//     for (const auto& task : list.taskList) Show(*task);
#include <cstdint>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/fjwsdk/UserTaskInfo.h"

class UserTask {
public:
    std::int64_t roleId = 0;
    std::int32_t date = 0;
    /// The count as the host reports it.
    std::int32_t total = 0;
    /// Shared: the task manager hands these objects out.
    std::vector<std::shared_ptr<UserTaskInfo>> taskList;

    /// An object whose "taskList" is a list of tasks that each carry a taskUuid and a baseType
    /// (the store keys on both); anything else throws Engine::FormatError.
    static UserTask FromJson(const nlohmann::ordered_json& record);
};
