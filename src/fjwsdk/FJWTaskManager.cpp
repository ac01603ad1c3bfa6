#include "src/fjwsdk/FJWTaskManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "src/fjwsdk/FJWRecordJson.h"

namespace {

using Json = FJWRecordJson::Json;
using TaskList = FJWTaskManager::TaskList;

struct Store {
    std::int32_t taskDate = 0;
    FJWTaskManager::TaskGroups userTaskDict;
    // Task uuid to isClaimed as of the last full list. Partial updates do not touch it, so a claim
    // that came through one still counts as unclaimed here when the next full list is compared.
    std::map<std::string, std::int32_t> previousClaimedState;
    Engine::Event<> onTaskInfoRefreshed;
    Engine::Event<const TaskList&> onNonCurrencyRewardClaimed;
};

Store& Shared() {
    static Store* store = new Store();  // process-wide; outlives every caller
    return *store;
}

bool HasItemReward(const UserTaskInfo& task) {
    for (const UserTaskRewardInfo& reward : task.rewardInfo) {
        // Only a reward with coin type 0 and a non-empty item id counts; an item id beside another
        // coin type is ignored.
        if (reward.coinType == 0 && reward.itemId && !reward.itemId->empty()) return true;
    }
    return false;
}

TaskList SilentClaims(const TaskList& tasks, const std::map<std::string, std::int32_t>& previous) {
    TaskList claimed;
    for (const auto& task : tasks) {
        const auto before = previous.find(*task->taskUuid);
        // Only a change from 0 to 1 is reported. A task absent from the previous list is skipped
        // even if claimed, so the first list after start-up or Reset reports nothing.
        if (before != previous.end() && before->second == 0 && task->isClaimed == 1 && HasItemReward(*task)) {
            claimed.push_back(task);
        }
    }
    return claimed;
}

void ReportSilentClaims(const TaskList& claimed) {
    if (claimed.empty()) return;
    Engine::Log::Info(fmt::format(fmt::runtime(FJWTaskManager::kSilentClaimLog), claimed.size()));
    Shared().onNonCurrencyRewardClaimed.Invoke(claimed);
}

FJWTaskManager::SharedTaskList FindGroup(std::string_view baseType) {
    for (const auto& [name, tasks] : Shared().userTaskDict) {
        if (name == baseType) return tasks;
    }
    return nullptr;
}

// New lists every time: callers may still hold the ones of the last full list.
FJWTaskManager::TaskGroups GroupByBaseType(const TaskList& tasks) {
    std::vector<std::pair<std::string, TaskList>> building;
    for (const auto& task : tasks) {
        auto group = std::find_if(building.begin(), building.end(),
                                  [&](const auto& entry) { return entry.first == *task->baseType; });
        if (group == building.end()) group = building.insert(building.end(), {*task->baseType, TaskList()});
        group->second.push_back(task);
    }
    FJWTaskManager::TaskGroups groups;
    groups.reserve(building.size());
    for (auto& [name, list] : building) {
        groups.emplace_back(std::move(name), std::make_shared<const TaskList>(std::move(list)));
    }
    return groups;
}

}  // namespace

std::int32_t FJWTaskManager::taskDate() { return Shared().taskDate; }

FJWTaskManager::TaskGroups FJWTaskManager::userTaskDict() { return Shared().userTaskDict; }

std::map<std::string, std::int32_t> FJWTaskManager::previousClaimedState() {
    return Shared().previousClaimedState;
}

Engine::Event<>& FJWTaskManager::onTaskInfoRefreshed() { return Shared().onTaskInfoRefreshed; }

Engine::Event<const TaskList&>& FJWTaskManager::onNonCurrencyRewardClaimed() {
    return Shared().onNonCurrencyRewardClaimed;
}

void FJWTaskManager::DeserializationUserTask(std::string_view jsonData) {
    const UserTask list = UserTask::FromJson(FJWRecordJson::Parse(jsonData));
    Store& store = Shared();
    store.taskDate = list.date;
    const TaskList claimed = SilentClaims(list.taskList, store.previousClaimedState);
    store.previousClaimedState.clear();
    for (const auto& task : list.taskList) store.previousClaimedState[*task->taskUuid] = task->isClaimed;
    store.userTaskDict = GroupByBaseType(list.taskList);
    // The claims are already out of previousClaimedState: a failing subscriber must not lose them.
    try {
        store.onTaskInfoRefreshed.Invoke();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        ReportSilentClaims(claimed);
        std::rethrow_exception(error);
    }
    ReportSilentClaims(claimed);
}

void FJWTaskManager::DeserializationUserTaskInfo(std::string_view jsonData) {
    const Json document = FJWRecordJson::Parse(jsonData);
    std::vector<UserTaskInfo> updates;
    // A JSON null means no updates, yet the refresh event is still raised.
    if (!document.is_null()) {
        if (!document.is_array()) throw Engine::FormatError("a task update list is not a JSON list");
        // All elements are converted before the first is applied, so one that throws leaves the
        // stored tasks unchanged.
        for (const Json& element : document) updates.push_back(UserTaskInfo::FromJson(element));
    }
    for (const UserTaskInfo& update : updates) UpdateUserTaskInfo(update);
    Shared().onTaskInfoRefreshed.Invoke();
}

void FJWTaskManager::DeserializationUserOneTaskInfo(std::string_view jsonData) {
    UpdateUserTaskInfo(UserTaskInfo::FromJson(FJWRecordJson::Parse(jsonData)));
    Shared().onTaskInfoRefreshed.Invoke();
}

void FJWTaskManager::UpdateUserTaskInfo(const UserTaskInfo& taskInfo) {
    for (const auto& [name, tasks] : Shared().userTaskDict) {
        for (const auto& stored : *tasks) {
            if (stored->taskUuid != taskInfo.taskUuid) continue;
            if (!FJWRecordJson::IsNullOrWhiteSpace(stored->baseType)) {
                stored->isComplete = taskInfo.isComplete;
                stored->isClaimed = taskInfo.isClaimed;
                stored->total = taskInfo.total;
                stored->progress = taskInfo.progress;
            }
            return;
        }
    }
}

FJWTaskManager::SharedTaskList FJWTaskManager::GetUserTasks(std::string_view baseType) { return FindGroup(baseType); }

std::shared_ptr<UserTaskInfo> FJWTaskManager::GetUserTaskInfo(std::string_view baseType,
                                                              std::string_view userTaskUuid) {
    const FJWTaskManager::SharedTaskList group = FindGroup(baseType);
    if (group == nullptr) return nullptr;
    for (const auto& task : *group) {
        if (task->taskUuid == userTaskUuid) return task;
    }
    return nullptr;
}

std::shared_ptr<UserTaskInfo> FJWTaskManager::GetUserTaskInfo(std::string_view baseType, std::string_view /*taskType*/,
                                                              std::string_view matchId) {
    const FJWTaskManager::SharedTaskList group = FindGroup(baseType);
    if (group == nullptr) return nullptr;
    for (const auto& task : *group) {
        if (task->matchId == matchId) return task;
    }
    return nullptr;
}

bool FJWTaskManager::IsTaskComplete(std::string_view baseType, std::string_view taskType, std::string_view matchId) {
    const std::shared_ptr<UserTaskInfo> task = GetUserTaskInfo(baseType, taskType, matchId);
    // A task that is not found counts as complete, so before the first list arrives the answer is
    // true for any arguments.
    return task == nullptr || task->isComplete == 1;
}

void FJWTaskManager::Reset() {
    Store& store = Shared();
    store.taskDate = 0;
    store.userTaskDict.clear();
    store.previousClaimedState.clear();
    // Subscribers are dropped along with the data, so whoever needs these events must subscribe
    // again after a reset.
    store.onTaskInfoRefreshed.Clear();
    store.onNonCurrencyRewardClaimed.Clear();
}
