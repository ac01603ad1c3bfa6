/*
 * Checks how a user record is read from JSON, merged with a later payload and written back.
 * FromJson starts from the initial values, while FromJsonAndKeepAllDefault starts from the record
 * it is called on and changes the members the payload holds; the token fjwuss is the exception, as
 * its absence clears it. Both throw FormatError on unreadable input, and a failed merge must leave
 * the record as it was. ToJson is the means of comparing whole records, so its member order is
 * part of what the tests fix.
 */
#include "src/fjwsdk/FJWUser.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/Errors.h"

namespace {

// Members stand in the order and spacing that ToJson produces, so the same text serves as input
// and as expected output. Reordering it breaks the round trip and the unchanged-record check.
// canPlayGame is false because its initial value is true, which makes a lost value visible.
constexpr const char* kFullRecord =
    R"({"avatarId":"a7","avatarUrl":"https://img.example/a7.png","bindPhone":1,"canPlayAppTime":30,)"
    R"("canPlayGame":false,"gradeId":3,"hasSetPassword":1,"isbind":1,"needInit":0,"niceName":"小明",)"
    R"("phone":"138","sex":1,"termId":2,"uid":"u1","unReadCount":4,"uname":"xm","fjwuss":"token-1",)"
    R"("unitId":9876543210,"bookId":"b5","userLeve":"L2","studyStreakDays":6,"coins":{"1":120,"2":3}})";

TEST(FJWUserTest, AWholeRecordStartsFromTheInitialValues) {
    const FJWUser user = FJWUser::FromJson(R"({"uid":"u1","ignored":[1,2]})");
    EXPECT_EQ(user.uid, "u1");
    // The one flag here that starts as true; a record that leaves it out must not read as false.
    EXPECT_TRUE(user.canPlayGame);
    EXPECT_TRUE(user.coins.empty());
    EXPECT_EQ(user.fjwuss, std::nullopt);
    EXPECT_EQ(user.avatarId, std::nullopt);
    EXPECT_EQ(user.gradeId, 0);
    EXPECT_EQ(user.unitId, 0);
}

TEST(FJWUserTest, RoundTripsEveryMemberInOrder) {
    const FJWUser user = FJWUser::FromJson(kFullRecord);
    EXPECT_EQ(user.ToJson(), kFullRecord);
    // This id exceeds 4294967295, so storing it in 32 bits would change it.
    EXPECT_EQ(user.unitId, 9876543210);
    EXPECT_EQ(user.GetCoin(1), 120);
    EXPECT_FALSE(user.canPlayGame);
}

TEST(FJWUserTest, NullTextsAndNullCoinsReadAsAbsent) {
    const FJWUser user = FJWUser::FromJson(R"({"uid":null,"coins":null,"fjwuss":null})");
    EXPECT_EQ(user.uid, std::nullopt);
    EXPECT_TRUE(user.coins.empty());
    // A fresh record writes its absent texts as null but its empty coins as {}, so both forms have
    // to be readable again.
    EXPECT_EQ(FJWUser().ToJson(),
              R"({"avatarId":null,"avatarUrl":null,"bindPhone":0,"canPlayAppTime":0,"canPlayGame":true,"gradeId":0,)"
              R"("hasSetPassword":0,"isbind":0,"needInit":0,"niceName":null,"phone":null,"sex":0,"termId":0,)"
              R"("uid":null,"unReadCount":0,"uname":null,"fjwuss":null,"unitId":0,"bookId":null,"userLeve":null,)"
              R"("studyStreakDays":0,"coins":{}})");
}

TEST(FJWUserTest, NumericIdsReadAsTheirDecimalText) {
    EXPECT_EQ(FJWUser::FromJson(R"({"uid":12345})").uid, "12345");
}

// Each case holds a payload and the checks to run on the full record after that payload has been
// merged into it.
struct MergeCase {
    const char* name;
    const char* payload;
    std::function<void(const FJWUser&)> check;
};

TEST(FJWUserTest, MergeChangesOnlyMembersPresentExceptTheToken) {
    // Presence decides, not value: a member given as null overwrites the local one, while a
    // missing member keeps it. For fjwuss, a missing member gives null but an empty text stays an
    // empty text, so the two remain distinct.
    const std::vector<MergeCase> cases = {
        {"UidOnly", R"({"uid":"u2"})",
         [](const FJWUser& u) {
             EXPECT_EQ(u.uid, "u2");
             // The payload has no token, so the earlier "token-1" must be gone although the other
             // members survive.
             EXPECT_EQ(u.fjwuss, std::nullopt);
             EXPECT_EQ(u.niceName, "小明");
             EXPECT_EQ(u.GetCoin(1), 120);
             EXPECT_FALSE(u.canPlayGame);
             EXPECT_EQ(u.studyStreakDays, 6);
         }},
        {"CoinsReplaceTheWholeMap", R"({"fjwuss":"token-1","coins":{"3":7}})",
         [](const FJWUser& u) {
             // Coins are replaced as a whole, not merged by id: {1:120, 2:3} followed by {3:7}
             // leaves just id 3.
             EXPECT_EQ(u.coins, (std::map<std::int32_t, std::int32_t>{{3, 7}}));
             EXPECT_EQ(u.fjwuss, "token-1");
         }},
        {"NullCoinsEmptyTheMap", R"({"coins":null})", [](const FJWUser& u) { EXPECT_TRUE(u.coins.empty()); }},
        {"NullTextCopiesNull", R"({"niceName":null,"gradeId":5})",
         [](const FJWUser& u) {
             EXPECT_EQ(u.niceName, std::nullopt);
             EXPECT_EQ(u.gradeId, 5);
             EXPECT_EQ(u.uid, "u1");
         }},
        {"EmptyTokenStaysEmpty", R"({"fjwuss":""})", [](const FJWUser& u) { EXPECT_EQ(u.fjwuss, ""); }},
        {"AbsentBoolKeepsTheLocalValue", R"({"fjwuss":"t"})", [](const FJWUser& u) { EXPECT_FALSE(u.canPlayGame); }},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since a merge changes the record and would affect the next
        // case.
        FJWUser user = FJWUser::FromJson(kFullRecord);
        user.FromJsonAndKeepAllDefault(c.payload);
        c.check(user);
    }
}

TEST(FJWUserTest, UnreadableInputFailsWithoutChangingOrQuotingIt) {
    // Several payloads put a valid token before the faulty member, so a merge that assigned
    // members as it read them would already have changed the token when it failed. 4294967296
    // would wrap to 0 in 32 bits and must be refused instead. The last payload is an ordinary
    // literal because a raw string cannot express the byte \xff.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"NotJson", R"({"fjwuss":"SECRET-1")"},
        {"JsonNull", "null"},
        {"Array", R"(["SECRET-1"])"},
        {"TextForInteger", R"({"fjwuss":"SECRET-1","gradeId":"three"})"},
        {"FractionForInteger", R"({"fjwuss":"SECRET-1","sex":1.5})"},
        {"IntegerOutOfRange", R"({"fjwuss":"SECRET-1","gradeId":4294967296})"},
        {"ObjectForText", R"({"fjwuss":{"v":"SECRET-1"}})"},
        {"CoinIdNotANumber", R"({"fjwuss":"SECRET-1","coins":{"gold":1}})"},
        {"NullForBool", R"({"fjwuss":"SECRET-1","canPlayGame":null})"},
        {"NotUtf8", "{\"fjwuss\":\"SECRET-1\xff\"}"},
    };
    for (const auto& [name, payload] : cases) {
        SCOPED_TRACE(name);
        FJWUser user = FJWUser::FromJson(kFullRecord);
        // Caught by hand rather than with EXPECT_THROW because the message itself is examined: it
        // must not repeat the token text from the payload.
        try {
            user.FromJsonAndKeepAllDefault(payload);
            ADD_FAILURE() << "merge accepted unreadable input";
        } catch (const Engine::FormatError& error) {
            EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos) << error.what();
        }
        // Comparing the serialized form covers the token and the other members in one step.
        EXPECT_EQ(user.ToJson(), kFullRecord);
        EXPECT_THROW(FJWUser::FromJson(payload), Engine::FormatError);
    }
}

TEST(FJWUserTest, WrongTypeErrorNamesTheUserRecordMember) {
    // The name reported is that of the record's own member: a bad id inside coins is blamed on
    // "coins", not on "gold".
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"uid", R"({"uid":{}})"},        {"sex", R"({"sex":1.5})"},      {"unitId", R"({"unitId":"7"})"},
        {"canPlayGame", R"({"canPlayGame":null})"}, {"coins", R"({"coins":{"gold":1}})"},
    };
    for (const auto& [member, payload] : cases) {
        SCOPED_TRACE(member);
        try {
            FJWUser::FromJson(payload);
            ADD_FAILURE() << "accepted a value of the wrong type";
        } catch (const Engine::FormatError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "user record member \"" + std::string(member) + "\" has a value of the wrong type");
        }
    }
}

TEST(FJWUserTest, AddCoinSetsAndGetCoinNeverAdds) {
    FJWUser user;
    user.AddCoin(1, 5);
    // The repeated call shows that AddCoin stores the amount rather than summing: the result is 5,
    // not 10.
    user.AddCoin(1, 5);
    EXPECT_EQ(user.GetCoin(1), 5);
    EXPECT_EQ(user.GetCoin(2), 0);
    // Reading an unknown id returns 0 without creating an entry, which would otherwise turn up in
    // ToJson.
    EXPECT_EQ(user.coins.count(2), 0u);
}

TEST(FJWUserTest, IsBindOnlyForOne) {
    // Nonzero is not enough: 2 and -1 count as unbound.
    const std::vector<std::pair<std::int32_t, bool>> cases = {{0, false}, {1, true}, {2, false}, {-1, false}};
    for (const auto& [isbind, expected] : cases) {
        FJWUser user;
        user.isbind = isbind;
        EXPECT_EQ(user.IsBind(), expected) << "isbind " << isbind;
    }
}

}  // namespace
