/*
 * Checks how FJWTaskManager turns task JSON into groups by base type, hands those groups out and
 * tells subscribers what changed. A full list replaces the store and records each task's claimed
 * flag, which the next full list is compared with to find item rewards claimed in between. Single
 * and list updates change progress on stored tasks but not that record. The manager is used
 * through static calls, so its state outlives a test; the fixture resets it before and after each
 * one and collects both events in claims_ and refreshed_.
 */
#include "src/fjwsdk/FJWTaskManager.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/LogCapture.h"

namespace {

using Json = nlohmann::ordered_json;

// Builds one task object. Without a rewards argument, rewardInfo is written as JSON null rather
// than left out, so such tasks also exercise the null form of that member.
Json Task(std::string uuid, std::string baseType, int isClaimed, Json rewards = nullptr) {
    return {{"taskUuid", uuid}, {"baseType", baseType}, {"isClaimed", isClaimed}, {"rewardInfo", rewards}};
}

// Wraps tasks in the full-list form and returns its text. An empty vector still gives a valid list
// with an empty taskList, which clears the store when it is loaded.
std::string FullList(std::vector<Json> tasks, int date = 20260101) {
    return Json{{"roleId", 9000000000LL}, {"date", date}, {"total", tasks.size()}, {"taskList", tasks}}.dump();
}

// Counts as an item reward because coinType is 0 and itemId is not empty. The coinType 2 of
// kCoinReward below marks a currency, which does not trigger the silent claim report.
const Json kItemReward = Json::array({{{"itemId", "501"}, {"coinType", 0}, {"prizeCount", 1}}});
const Json kCoinReward = Json::array({{{"itemId", "1"}, {"coinType", 2}, {"prizeCount", 10}}});

class FJWTaskManagerTest : public testing::Test {
protected:
    void SetUp() override {
        Engine::Log::SetConsoleEnabled(false);
        FJWTaskManager::Reset();
        claimedToken_ = FJWTaskManager::onNonCurrencyRewardClaimed().Subscribe(
            [this](const FJWTaskManager::TaskList& tasks) {
                std::vector<std::string> ids;
                // The dereference relies on stored tasks having a taskUuid; the parser rejects a
                // full list with a task that lacks one.
                for (const auto& task : tasks) ids.push_back(*task->taskUuid);
                claims_.push_back(ids);
            });
        refreshedToken_ = FJWTaskManager::onTaskInfoRefreshed().Subscribe([this] { ++refreshed_; });
    }
    // Leaves no tasks or claim record behind for whichever test runs next in the same process.
    void TearDown() override { FJWTaskManager::Reset(); }

    // One inner vector per report raised, holding the task ids in the order they were passed. A
    // report raised twice therefore shows up as two entries, not as one longer one.
    std::vector<std::vector<std::string>> claims_;
    int refreshed_ = 0;
    // Both tokens are declared after the data their handlers write to, so they are destroyed first
    // and no handler can outlive claims_ or refreshed_.
    Engine::Subscription claimedToken_;
    Engine::Subscription refreshedToken_;
};

// Two full lists loaded one after the other, and the ids expected in the report. An empty claimed
// means that no report is raised at all, not that one arrives with an empty list.
struct SilentClaimCase {
    const char* name;
    std::vector<Json> first;
    std::vector<Json> second;
    std::vector<std::string> claimed;
};

// A task is reported when its recorded flag was 0, the new list has 1 and at least one reward is
// an item. A task that is new in the second list has no recorded flag and is left out. In the last
// case the second list runs c, b, a with b still open, so the report is c, a: the order of the new
// list, not the old.
TEST_F(FJWTaskManagerTest, ASecondFullListReportsItemRewardsClaimedSinceTheFirst) {
    // One item among currency rewards is enough for the task to be reported, and the task still
    // counts once.
    const Json mixed = Json::array({kCoinReward[0], kItemReward[0]});
    const Json emptyItem = Json::array({{{"itemId", ""}, {"coinType", 0}}});
    const std::vector<SilentClaimCase> cases = {
        {"ItemRewardClaimed", {Task("a", "daily", 0, kItemReward)}, {Task("a", "daily", 1, kItemReward)}, {"a"}},
        {"OnlyCurrencyReward", {Task("a", "daily", 0, kCoinReward)}, {Task("a", "daily", 1, kCoinReward)}, {}},
        {"CurrencyAndItemReward", {Task("a", "daily", 0, mixed)}, {Task("a", "daily", 1, mixed)}, {"a"}},
        {"ItemWithoutId", {Task("a", "daily", 0, emptyItem)}, {Task("a", "daily", 1, emptyItem)}, {}},
        {"NoRewards", {Task("a", "daily", 0)}, {Task("a", "daily", 1, Json::array())}, {}},
        {"AlreadyClaimed", {Task("a", "daily", 1, kItemReward)}, {Task("a", "daily", 1, kItemReward)}, {}},
        {"NewTask", {}, {Task("a", "daily", 1, kItemReward)}, {}},
        {"StillOpen", {Task("a", "daily", 0, kItemReward)}, {Task("a", "daily", 0, kItemReward)}, {}},
        {"TwoOfThreeInListOrder",
         {Task("a", "daily", 0, kItemReward), Task("b", "week", 0, kItemReward), Task("c", "week", 0, kItemReward)},
         {Task("c", "week", 1, kItemReward), Task("b", "week", 0, kItemReward), Task("a", "daily", 1, kItemReward)},
         {"c", "a"}},
    };
    for (const SilentClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        FJWTaskManager::Reset();
        claims_.clear();
        // Subscribes again after Reset so that the case does not depend on the earlier
        // subscription. Assigning to the same token replaces the old one; two live handlers would
        // record each report twice and break the comparison below.
        claimedToken_ = FJWTaskManager::onNonCurrencyRewardClaimed().Subscribe(
            [this](const FJWTaskManager::TaskList& tasks) {
                std::vector<std::string> ids;
                for (const auto& task : tasks) ids.push_back(*task->taskUuid);
                claims_.push_back(ids);
            });
        FJWTaskManager::DeserializationUserTask(FullList(c.first));
        EXPECT_TRUE(claims_.empty()) << "the first full list has nothing to compare with";
        // Created after the first list is loaded, so it holds only what the second one logs.
        Engine::LogCapture capture;
        FJWTaskManager::DeserializationUserTask(FullList(c.second));
        if (c.claimed.empty()) {
            EXPECT_TRUE(claims_.empty());
            EXPECT_TRUE(capture.Texts().empty());
        } else {
            EXPECT_EQ(claims_, std::vector<std::vector<std::string>>{c.claimed});
            // The logged number counts tasks, not rewards: a task with a currency and an item
            // reward gives 1, the three-task case gives 2.
            EXPECT_EQ(capture.Texts(Engine::LogLevel::Info),
                      std::vector<std::string>{fmt::format(
                          "[FJWTaskManager] 检测到 {} 个任务的非货币奖励被静默领取，触发背包同步", c.claimed.size())});
        }
    }
}

TEST_F(FJWTaskManagerTest, AFullListGroupsByBaseTypeInFirstSeenOrderAndReplacesTheStore) {
    // Loaded only to be replaced: its date, its group and its entry in the claim record must all
    // be gone after the second list.
    FJWTaskManager::DeserializationUserTask(FullList({Task("old", "gone", 0)}, 1));
    FJWTaskManager::DeserializationUserTask(
        FullList({Task("w1", "week", 0), Task("d1", "daily", 1), Task("w2", "week", 0)}, 20260102));
    EXPECT_EQ(FJWTaskManager::taskDate(), 20260102);
    // A vector of pairs keeps the order of the groups. In a sorted map daily would come before
    // week, and the first-seen order could not be checked.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [name, tasks] : FJWTaskManager::userTaskDict()) {
        std::vector<std::string> ids;
        for (const auto& task : *tasks) ids.push_back(*task->taskUuid);
        groups.emplace_back(name, ids);
    }
    EXPECT_EQ(groups, (std::vector<std::pair<std::string, std::vector<std::string>>>{{"week", {"w1", "w2"}},
                                                                                      {"daily", {"d1"}}}));
    EXPECT_EQ(FJWTaskManager::previousClaimedState(), (std::map<std::string, std::int32_t>{{"w1", 0}, {"d1", 1}, {"w2", 0}}));
    EXPECT_EQ(FJWTaskManager::GetUserTasks("gone"), nullptr);
    EXPECT_EQ(refreshed_, 2);
}

// Covers members of the task record and of the reward record nested in it. The message holds just
// the member's own name, with no path to the task or reward it sits in.
TEST_F(FJWTaskManagerTest, WrongTypeErrorNamesTheRecordMember) {
    const std::vector<std::pair<const char*, Json>> cases = {
        {"name", Json{{"taskUuid", "a"}, {"baseType", "daily"}, {"name", 1.5}}},
        {"isShow", Json{{"taskUuid", "a"}, {"baseType", "daily"}, {"isShow", "yes"}}},
        {"prizeCount", Task("a", "daily", 0, Json::array({{{"itemId", "501"}, {"prizeCount", "ten"}}}))},
        {"itemName", Task("a", "daily", 0, Json::array({{{"itemId", "501"}, {"itemName", Json::array()}}}))},
    };
    for (const auto& [member, task] : cases) {
        SCOPED_TRACE(member);
        try {
            FJWTaskManager::DeserializationUserTask(FullList({task}));
            ADD_FAILURE() << "accepted a value of the wrong type";
        } catch (const Engine::FormatError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "record member \"" + std::string(member) + "\" has a value of the wrong type");
        }
    }
}

// The stored list has date 7 and an unclaimed task, while the bad lists that carry a date use 8.
// Any part written before the error was found would show up in the date, the task or the claim
// record.
TEST_F(FJWTaskManagerTest, AFailedParseLeavesTheStoreUnchangedAndRaisesNothing) {
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 0, kItemReward)}, 7));
    // Loading the good list raised one refresh, so the count starts again from zero here.
    refreshed_ = 0;
    // The overflow value is 2 to the power of 32, which would turn into 0 if it were cut to 32
    // bits and so pass as unclaimed. It has to be refused by a range check, not converted.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"NotJson", "{\"taskList\":["},
        {"Null", "null"},
        {"NoTaskList", R"({"date":8})"},
        {"WrongType", FullList({Json{{"taskUuid", "a"}, {"baseType", "daily"}, {"isClaimed", "yes"}}}, 8)},
        {"Overflow", FullList({Json{{"taskUuid", "a"}, {"baseType", "daily"}, {"isClaimed", 4294967296LL}}}, 8)},
        {"TaskWithoutUuid", FullList({Json{{"baseType", "daily"}, {"isClaimed", 1}}}, 8)},
        {"TaskWithNullBaseType", FullList({Json{{"taskUuid", "a"}, {"baseType", nullptr}}}, 8)},
        {"NullTask", FullList({Json(nullptr)}, 8)},
        {"NullReward", FullList({Task("a", "daily", 1, Json::array({nullptr}))}, 8)},
    };
    for (const auto& [name, json] : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(FJWTaskManager::DeserializationUserTask(json), Engine::FormatError);
        EXPECT_EQ(FJWTaskManager::taskDate(), 7);
        ASSERT_NE(FJWTaskManager::GetUserTaskInfo("daily", "a"), nullptr);
        EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("daily", "a")->isClaimed, 0);
        EXPECT_EQ(FJWTaskManager::previousClaimedState(), (std::map<std::string, std::int32_t>{{"a", 0}}));
    }
    EXPECT_EQ(refreshed_, 0);
    // A JSON null is an error for a single task, whereas the list form accepts it as nothing to
    // update, as the NullList case in the next test shows.
    EXPECT_THROW(FJWTaskManager::DeserializationUserOneTaskInfo("null"), Engine::FormatError);
    // The first element is a valid claim for a stored task and the second is not a task. If
    // elements were applied as they were read, the claim would already be stored when the 7
    // failed.
    EXPECT_THROW(FJWTaskManager::DeserializationUserTaskInfo(R"([{"taskUuid":"a","isClaimed":1},7])"),
                 Engine::FormatError);
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("daily", "a")->isClaimed, 0) << "the list is parsed before any update";
    EXPECT_EQ(refreshed_, 0);
}

struct UpdateCase {
    const char* name;
    std::function<void()> apply;
    std::string expectedTaskUuid;  // whose stored progress should now read 5 / claimed 1
    // False means the stored task must keep 0 in progress, isClaimed and isComplete.
    bool changes;
};

// An update finds its task by taskUuid alone: the text says baseType "other" and still reaches the
// task stored under daily. It copies progress, total, isComplete and isClaimed; name, alertClaim,
// baseType and rewardInfo keep their stored values. A task whose base type is only white space is
// stored, but updates pass it by.
TEST_F(FJWTaskManagerTest, UpdatesCopyOnlyProgressIntoTheFirstMatchingStoredTask) {
    const Json full = Json{{"date", 1},
                           {"taskList",
                            {{{"taskUuid", "a"}, {"baseType", "daily"}, {"name", "Read"}, {"alertClaim", 3}, {"total", 10}},
                             {{"taskUuid", "blank"}, {"baseType", " \u3000"}},
                             {{"taskUuid", "dup"}, {"baseType", "week"}},
                             {{"taskUuid", "dup"}, {"baseType", "week"}}}}};
    const std::string update =
        R"({"taskUuid":"%","baseType":"other","name":"New","isComplete":1,"isClaimed":1,"total":20,"progress":5,"alertClaim":9,"rewardInfo":[{"itemId":"x"}]})";
    auto updateOf = [&](const std::string& id) {
        std::string text = update;
        text.replace(text.find('%'), 1, id);
        return text;
    };
    const std::vector<UpdateCase> cases = {
        {"One", [&] { FJWTaskManager::DeserializationUserOneTaskInfo(updateOf("a")); }, "a", true},
        {"List", [&] { FJWTaskManager::DeserializationUserTaskInfo("[" + updateOf("a") + "]"); }, "a", true},
        {"Direct", [&] { FJWTaskManager::UpdateUserTaskInfo(UserTaskInfo::FromJson(Json::parse(updateOf("a")))); }, "a",
         true},
        {"UnknownTask", [&] { FJWTaskManager::DeserializationUserOneTaskInfo(updateOf("nobody")); }, "a", false},
        {"BlankBaseType", [&] { FJWTaskManager::DeserializationUserOneTaskInfo(updateOf("blank")); }, "blank", false},
        {"NullList", [&] { FJWTaskManager::DeserializationUserTaskInfo("null"); }, "a", false},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        FJWTaskManager::DeserializationUserTask(full.dump());
        refreshed_ = 0;
        c.apply();
        // Both JSON entry points raise one refresh even when no task matched or the list was null.
        // UpdateUserTaskInfo called directly raises none, so its caller has to allow for that.
        EXPECT_EQ(refreshed_, std::string(c.name) == "Direct" ? 0 : 1);
        const auto tasks = FJWTaskManager::userTaskDict();
        std::shared_ptr<UserTaskInfo> task;
        // Searches every group, since the blank task sits under a name made of white space.
        for (const auto& [name, group] : tasks) {
            for (const auto& stored : *group) {
                if (stored->taskUuid == c.expectedTaskUuid) task = stored;
            }
        }
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->progress, c.changes ? 5 : 0);
        EXPECT_EQ(task->isClaimed, c.changes ? 1 : 0);
        EXPECT_EQ(task->isComplete, c.changes ? 1 : 0);
        if (c.changes) {
            EXPECT_EQ(task->total, 20);
            EXPECT_EQ(task->name, "Read");
            EXPECT_EQ(task->alertClaim, 3);
            EXPECT_EQ(task->baseType, "daily");
            EXPECT_TRUE(task->rewardInfo.empty());
        }
        EXPECT_EQ(FJWTaskManager::previousClaimedState().at("a"), 0) << "updates leave the claim state alone";
    }

    FJWTaskManager::DeserializationUserTask(full.dump());
    FJWTaskManager::DeserializationUserOneTaskInfo(updateOf("dup"));
    const FJWTaskManager::SharedTaskList week = FJWTaskManager::GetUserTasks("week");
    ASSERT_NE(week, nullptr);
    EXPECT_EQ((*week)[0]->progress, 5);
    EXPECT_EQ((*week)[1]->progress, 0) << "only the first match changes";
}

// The update sets the stored flag to 1 but the recorded one stays 0, so the next full list still
// sees a change from 0 to 1. Recording claims during updates would lose this report.
TEST_F(FJWTaskManagerTest, AClaimMadeThroughAnUpdateIsStillReportedByTheNextFullList) {
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 0, kItemReward)}));
    FJWTaskManager::DeserializationUserOneTaskInfo(R"({"taskUuid":"a","isClaimed":1})");
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 1, kItemReward)}));
    EXPECT_EQ(claims_, std::vector<std::vector<std::string>>{{"a"}});
}

TEST_F(FJWTaskManagerTest, LookupsByIdAndMatchIdHandOutTheStoredTasks) {
    FJWTaskManager::DeserializationUserTask(Json{{"taskList",
                                                   {{{"taskUuid", "t1"}, {"userTaskUuid", "u1"}, {"baseType", "daily"},
                                                     {"matchId", "m"}, {"isComplete", 2}},
                                                    {{"taskUuid", "t2"}, {"baseType", "daily"}, {"matchId", "m"}},
                                                    {{"taskUuid", "t3"}, {"baseType", "daily"}, {"matchId", "done"},
                                                     {"isComplete", 1}}}}}
                                                 .dump());
    const FJWTaskManager::SharedTaskList daily = FJWTaskManager::GetUserTasks("daily");
    ASSERT_NE(daily, nullptr);
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("daily", "t2"), (*daily)[1]) << "the shared stored object";
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("daily", "u1"), nullptr) << "looked up by taskUuid, not userTaskUuid";
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("Daily", "t1"), nullptr) << "exact comparison";
    // A match id takes the place of the task id, which is ignored here. Tasks t1 and t2 share "m",
    // and the earlier one in the group is returned.
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("daily", "ignored", "m"), (*daily)[0]) << "first match";
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("daily", "", "none"), nullptr);

    // Of the stored tasks, the one with isComplete 1 counts as complete and the one with 2 does
    // not. A task or group that cannot be found also gives true, so true alone does not prove that
    // the task exists.
    const std::vector<std::tuple<const char*, std::string, std::string, bool>> complete = {
        {"CompleteIsTwo", "daily", "m", false},   {"CompleteIsOne", "daily", "done", true},
        {"NoSuchTask", "daily", "none", true},    {"MissingGroup", "week", "m", true},
    };
    for (const auto& [name, group, match, expected] : complete) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FJWTaskManager::IsTaskComplete(group, "", match), expected);
    }
    EXPECT_EQ(FJWTaskManager::GetUserTasks("week"), nullptr);
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("week", "t1"), nullptr);
    EXPECT_EQ(FJWTaskManager::GetUserTaskInfo("week", "", "m"), nullptr);
}

// GetUserTasks returns a shared list that a caller may hold across refreshes. A full list must
// build new lists and tasks instead of refilling the old ones, or the held list would change under
// its owner.
TEST_F(FJWTaskManagerTest, AKeptGroupListStaysAsItWasAfterLaterFullLists) {
    FJWTaskManager::DeserializationUserTask(
        FullList({Task("d1", "daily", 0), Task("w1", "week", 0), Task("d2", "daily", 1), Task("m1", "month", 0)}));
    const auto daily = FJWTaskManager::GetUserTasks("daily");
    const auto week = FJWTaskManager::GetUserTasks("week");
    const auto month = FJWTaskManager::GetUserTasks("month");
    ASSERT_NE(daily, nullptr);
    ASSERT_NE(week, nullptr);
    ASSERT_NE(month, nullptr);
    auto ids = [](const FJWTaskManager::TaskList& tasks) {
        std::vector<std::string> out;
        // Includes the base type so that a held list refilled with another group's tasks would be
        // noticed.
        for (const auto& task : tasks) out.push_back(*task->taskUuid + "/" + *task->baseType);
        return out;
    };
    // Reordered groups, a grown one, a shrunk one, a gone one and a new one, several times over.
    const std::vector<std::vector<Json>> refreshes = {
        {Task("w1", "week", 0), Task("w2", "week", 0), Task("w3", "week", 0), Task("d1", "daily", 1)},
        {Task("y1", "year", 0), Task("d9", "daily", 0), Task("d8", "daily", 0), Task("d7", "daily", 0),
         Task("d6", "daily", 0), Task("w1", "week", 1)},
        {},
    };
    for (const auto& refresh : refreshes) {
        FJWTaskManager::DeserializationUserTask(FullList(refresh));
        EXPECT_EQ(ids(*daily), (std::vector<std::string>{"d1/daily", "d2/daily"}));
        EXPECT_EQ(ids(*week), (std::vector<std::string>{"w1/week"}));
        EXPECT_EQ(ids(*month), (std::vector<std::string>{"m1/month"}));
        EXPECT_EQ((*daily)[1]->isClaimed, 1) << "the tasks of the list it was made from";
    }
    EXPECT_EQ(FJWTaskManager::GetUserTasks("daily"), nullptr) << "the store itself moved on";

    // Within one full list, updates reach the tasks a kept list shares with the store.
    FJWTaskManager::DeserializationUserTask(FullList({Task("d1", "daily", 0)}));
    const auto current = FJWTaskManager::GetUserTasks("daily");
    FJWTaskManager::DeserializationUserOneTaskInfo(R"({"taskUuid":"d1","progress":4})");
    EXPECT_EQ((*current)[0]->progress, 4);
    // Same taskUuid as the updated task, but a separate object from the first full list, so
    // progress 4 does not reach it.
    EXPECT_EQ((*daily)[0]->progress, 0) << "an older list's task is not the store's any more";
}

TEST_F(FJWTaskManagerTest, AFullListRaisesTheRefreshBeforeTheSilentClaimReport) {
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 0, kItemReward)}));
    std::vector<std::string> order;
    // Declared before the two subscriptions whose handlers refer to it, so it is destroyed after
    // them.
    Engine::LogCapture capture;
    Engine::Subscription refreshed = FJWTaskManager::onTaskInfoRefreshed().Subscribe([&] {
        order.push_back("refreshed");
        EXPECT_TRUE(capture.Texts(Engine::LogLevel::Info).empty()) << "the report's line comes after the refresh";
    });
    Engine::Subscription claimed =
        FJWTaskManager::onNonCurrencyRewardClaimed().Subscribe([&](const FJWTaskManager::TaskList&) {
            order.push_back("claimed");
            EXPECT_EQ(capture.Texts(Engine::LogLevel::Info).size(), 1u) << "logged before the report is raised";
        });
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 1, kItemReward)}));
    EXPECT_EQ(order, (std::vector<std::string>{"refreshed", "claimed"}));
}

// Order gives 100000 for both 1 and 2, although IsTaskComplete returns false for a task at 2. It
// is worked out from isComplete, so the "Order" of 5 in the JSON has no effect.
TEST_F(FJWTaskManagerTest, OrderPutsCompleteTasksLast) {
    for (const auto& [isComplete, order] : std::vector<std::pair<int, int>>{{2, 100000}, {1, 100000}, {0, 0}, {-1, 0}}) {
        UserTaskInfo task;
        task.isComplete = isComplete;
        EXPECT_EQ(task.Order(), order) << isComplete;
    }
    EXPECT_EQ(UserTaskInfo::FromJson(Json::parse(R"({"isComplete":1,"Order":5})")).Order(), 100000);
}

// The subscriber's exception still reaches the caller, but only after the log line is written and
// the report raised. The new claim record is kept as well, which is why loading the same list
// again adds no second report.
TEST_F(FJWTaskManagerTest, AThrowingRefreshSubscriberCannotLoseTheSilentClaimReport) {
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 0, kItemReward)}));
    Engine::Subscription failing =
        FJWTaskManager::onTaskInfoRefreshed().Subscribe([] { throw std::runtime_error("refresh failed"); });
    Engine::LogCapture capture;
    EXPECT_THROW(FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 1, kItemReward)})),
                 std::runtime_error);
    EXPECT_EQ(claims_, std::vector<std::vector<std::string>>{{"a"}});
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info,
                                 "[FJWTaskManager] 检测到 1 个任务的非货币奖励被静默领取，触发背包同步"));
    // Ends the throwing subscription; otherwise the next load would throw out of the test.
    failing.Reset();
    FJWTaskManager::DeserializationUserTask(FullList({Task("a", "daily", 1, kItemReward)}));
    EXPECT_EQ(claims_.size(), 1u) << "reported once, not again";
}

}  // namespace
