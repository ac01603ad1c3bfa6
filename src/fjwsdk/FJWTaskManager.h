#pragma once
// The process-wide store of the user's host tasks: a full list replaces it (tasks grouped by
// baseType), updates copy one task's progress into it, lookups hand out the stored tasks. A full
// list also reports the tasks whose item rewards were claimed since the last full list while the
// game was not looking, so that the inventory can be synchronised. Each full list makes new group
// lists and never touches the old ones, so a group list that a caller keeps stays valid and holds
// the same tasks after later full lists (updates still reach its tasks, which are shared).
//
//     Engine::Subscription claimed = FJWTaskManager::onNonCurrencyRewardClaimed().Subscribe(
//         [](const FJWTaskManager::TaskList& tasks) { SyncInventory(tasks); });
//     FJWTaskManager::DeserializationUserTask(fullListJson);
//     FJWTaskManager::DeserializationUserOneTaskInfo(updateJson);
//     bool done = FJWTaskManager::IsTaskComplete("daily", "", "match-1");
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Event.h"
#include "src/fjwsdk/UserTask.h"
#include "src/fjwsdk/UserTaskInfo.h"

class FJWTaskManager {
public:
    static constexpr std::string_view kSilentClaimLog =
        "[FJWTaskManager] 检测到 {0} 个任务的非货币奖励被静默领取，触发背包同步";

    using TaskList = std::vector<std::shared_ptr<UserTaskInfo>>;
    /// One group's tasks as of one full list; never changed once made.
    using SharedTaskList = std::shared_ptr<const TaskList>;
    /// Groups by baseType, in the order their first task came in the last full list.
    using TaskGroups = std::vector<std::pair<std::string, SharedTaskList>>;

    // State, in its documented order.
    /// The date of the last full list.
    static std::int32_t taskDate();
    /// A copy of the groups: a later full list does not change it.
    static TaskGroups userTaskDict();
    /// taskUuid to isClaimed as of the last full list (a copy).
    static std::map<std::string, std::int32_t> previousClaimedState();
    /// Raised after every full list and every update.
    static Engine::Event<>& onTaskInfoRefreshed();
    /// Raised after a full list with the tasks whose item rewards were claimed silently.
    static Engine::Event<const TaskList&>& onNonCurrencyRewardClaimed();

    /// Replaces the store with a full list (a UserTask). Parsing comes first: JSON that does not
    /// parse or fit throws Engine::FormatError and leaves the store unchanged. A subscriber's
    /// error reaches the caller, after the silent claims were reported.
    static void DeserializationUserTask(std::string_view jsonData);
    /// Applies a JSON list of tasks as updates, then raises onTaskInfoRefreshed once; null is an
    /// empty list.
    static void DeserializationUserTaskInfo(std::string_view jsonData);
    /// Applies one task as an update, then raises onTaskInfoRefreshed.
    static void DeserializationUserOneTaskInfo(std::string_view jsonData);
    /// Copies isComplete, isClaimed, total and progress into the first stored task with the same
    /// taskUuid, unless that task's baseType is blank; no match: nothing happens.
    static void UpdateUserTaskInfo(const UserTaskInfo& taskInfo);

    /// The group's tasks, or null when there is no such group. The list may be kept: later full
    /// lists leave it as it is.
    static SharedTaskList GetUserTasks(std::string_view baseType);
    /// The first task of the group whose taskUuid (not userTaskUuid) is the id, or null.
    static std::shared_ptr<UserTaskInfo> GetUserTaskInfo(std::string_view baseType, std::string_view userTaskUuid);
    /// The first task of the group with this matchId, or null; taskType is not used.
    static std::shared_ptr<UserTaskInfo> GetUserTaskInfo(std::string_view baseType, std::string_view taskType,
                                                         std::string_view matchId);
    /// True when the matchId lookup finds nothing, else whether that task's isComplete is 1.
    static bool IsTaskComplete(std::string_view baseType, std::string_view taskType, std::string_view matchId);

    /// Empties the store and drops every subscriber (for tests and a fresh session).
    static void Reset();
};
