/*
 * Takes the pooled dictionary wrapper through its whole life: Get borrows an inner dictionary, the
 * usual dictionary calls work on it, and Dispose or the wrapper's destruction hands it back for
 * the next Get. The tests on counts and pooling read static figures shared by all wrappers of one
 * type, so they depend on every loan being returned. A wrapper without a dictionary is expected to
 * throw on use, and a moved wrapper takes its loan along.
 */
#include "src/core/foundation/VeltoAutoDisposeDictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using Engine::LogLevel;

// Counters exist once per key and value type, so each test uses a value type of its own.
template <int Tag>
struct Value {
    int number = 0;
    bool operator==(const Value&) const = default;
};

class VeltoAutoDisposeDictionaryTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoAutoDisposeDictionaryTest, EveryGetAboveTwentyLogsPossibleLeak) {
    using Dict = VeltoAutoDisposeDictionary<int, Value<1>>;
    Engine::LogCapture capture;
    std::vector<Dict> borrowed;
    // The vector keeps all wrappers alive, so the borrowed count really climbs to 22. Its growth
    // may move wrappers around, which must not end a loan. The 21st and 22nd Get each log one
    // error that ends in the count at that moment.
    for (int i = 0; i < 22; ++i) borrowed.push_back(Dict::Get());
    EXPECT_EQ(capture.Texts(LogLevel::Error), (std::vector<std::string>{"Possible memory leak of auto dispose dictionary..21",
                                                                         "Possible memory leak of auto dispose dictionary..22"}));
    borrowed.clear();
    EXPECT_EQ(Dict::BorrowedCount(), 0);
}

TEST_F(VeltoAutoDisposeDictionaryTest, PairMembersLookAtTheKeyOnly) {
    auto dict = VeltoAutoDisposeDictionary<std::string, std::string>::Get();
    dict.Add("a", "1");
    EXPECT_TRUE(dict.Contains({"a", "other"}));
    EXPECT_FALSE(dict.Contains({"b", "1"}));
    // The stored entry is ("a", "1"), yet a pair with the value "other" removes it, because the
    // value takes no part in the match.
    EXPECT_TRUE(dict.Remove(std::pair<std::string, std::string>{"a", "other"}));
    EXPECT_EQ(dict.Count(), 0);
}

TEST_F(VeltoAutoDisposeDictionaryTest, IndexerReadsPresentKeysAndFailsOnMissingOnes) {
    auto dict = VeltoAutoDisposeDictionary<std::string, int>::Get();
    dict.Set("hp", 3);
    EXPECT_EQ(dict["hp"], 3);
    // The non-const indexer returns a reference, so an existing value can be assigned through it;
    // a missing key throws instead of being inserted as std::map would do.
    dict["hp"] = 4;
    dict.Set("hp", 5);
    dict.Set("mp", 1);
    EXPECT_EQ(dict["hp"], 5);
    EXPECT_THROW((void)dict["missing"], KeyNotFoundError);
    EXPECT_FALSE(dict.ContainsKey("missing"));
    const auto& readOnly = dict;
    EXPECT_THROW((void)readOnly["missing"], KeyNotFoundError);
}

TEST_F(VeltoAutoDisposeDictionaryTest, DictionaryOperations) {
    auto dict = VeltoAutoDisposeDictionary<std::string, int>::Get();
    dict.Add("a", 1);
    dict.Add(std::pair<std::string, int>{"b", 2});
    EXPECT_THROW(dict.Add("a", 9), std::invalid_argument);
    EXPECT_FALSE(dict.IsReadOnly());
    int value = -1;
    EXPECT_TRUE(dict.TryGetValue("b", value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(dict.TryGetValue("z", value));
    // A failed lookup overwrites the output with the default value, so the 2 from the lookup
    // before does not survive.
    EXPECT_EQ(value, 0);
    std::vector<std::string> keys(dict.Keys().begin(), dict.Keys().end());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    int sum = 0;
    for (int v : dict.Values()) sum += v;
    EXPECT_EQ(sum, 3);
    std::vector<std::pair<std::string, int>> copy(3);
    // Two entries copied from index 1 exactly fill slots 1 and 2 of the three. Starting at 2
    // leaves room for one only, hence the exception further down.
    dict.CopyTo(copy, 1);
    // The order of the entries is not relied on, so the copied part is sorted before it is
    // compared; slot 0 stays out of it.
    std::sort(copy.begin() + 1, copy.end());
    EXPECT_EQ(copy[1], (std::pair<std::string, int>{"a", 1}));
    EXPECT_EQ(copy[2], (std::pair<std::string, int>{"b", 2}));
    EXPECT_THROW(dict.CopyTo(copy, 2), ArgumentOutOfRangeError);
    EXPECT_TRUE(dict.Remove("a"));
    EXPECT_FALSE(dict.Remove("a"));
    int entries = 0;
    for (const auto& entry : dict) entries += entry.second;
    EXPECT_EQ(entries, 2);
    dict.Clear();
    EXPECT_EQ(dict.Count(), 0);
}

TEST_F(VeltoAutoDisposeDictionaryTest, DisposeGivesTheDictionaryBackClearedOnce) {
    using Dict = VeltoAutoDisposeDictionary<int, Value<2>>;
    // The pool is static and may already hold dictionaries, so the test compares against this
    // starting figure rather than zero.
    const std::size_t pooledBefore = Dict::Pool::CountInactive();
    Dict dict = Dict::Get();
    dict.Add(1, {1});
    Dict::Dictionary* inner = &dict.GetInternalDictionary();
    dict.Dispose();
    dict.Dispose();
    EXPECT_EQ(Dict::BorrowedCount(), 0);
    EXPECT_EQ(Dict::Pool::CountInactive(), pooledBefore + 1);
    EXPECT_FALSE(dict.IsBorrowed());
    Dict again = Dict::Get();
    // The same address shows that the inner dictionary was reused, and the zero count that the
    // entry added under key 1 was cleared.
    EXPECT_EQ(&again.GetInternalDictionary(), inner);
    EXPECT_EQ(again.Count(), 0);
}

TEST_F(VeltoAutoDisposeDictionaryTest, UseWithoutADictionaryThrows) {
    VeltoAutoDisposeDictionary<int, int> never;
    EXPECT_THROW((void)never.Count(), Engine::InvalidOperation);
    auto given = VeltoAutoDisposeDictionary<int, int>::Get();
    given.Dispose();
    EXPECT_THROW(given.Add(1, 1), Engine::InvalidOperation);
    EXPECT_THROW((void)given.ContainsKey(1), Engine::InvalidOperation);
}

TEST_F(VeltoAutoDisposeDictionaryTest, MovedWrapperCarriesTheLoan) {
    using Dict = VeltoAutoDisposeDictionary<int, Value<3>>;
    Dict outer;
    {
        Dict inner = Dict::Get();
        inner.Set(1, {7});
        outer = std::move(inner);
    }
    // The moved-from inner wrapper has been destroyed by now. Had it still owned the loan, the
    // count would be 0 and outer would hold a dictionary already given back.
    EXPECT_EQ(Dict::BorrowedCount(), 1);
    EXPECT_EQ(outer[1].number, 7);
}

}  // namespace
}  // namespace GameCode::Core
