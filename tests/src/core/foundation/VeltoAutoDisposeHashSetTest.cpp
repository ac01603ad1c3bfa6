/*
 * Checks the pooled hash set wrapper: borrowing through Get, the set calls, and the return through
 * Dispose or destruction. Each test uses a different element type (long, std::string, short),
 * which keeps the borrow counts of one test out of the others.
 */
#include "src/core/foundation/VeltoAutoDisposeHashSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using Engine::LogLevel;

class VeltoAutoDisposeHashSetTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoAutoDisposeHashSetTest, EveryGetAboveTwentyLogsPossibleLeak) {
    using Set = VeltoAutoDisposeHashSet<long>;
    Engine::LogCapture capture;
    std::vector<Set> borrowed;
    // With all 21 sets held at once, only the last Get exceeds twenty and logs.
    for (int i = 0; i < 21; ++i) borrowed.push_back(Set::Get());
    EXPECT_EQ(capture.Texts(LogLevel::Error), (std::vector<std::string>{"Possible memory leak of auto dispose hash set..21"}));
    borrowed.clear();
    EXPECT_EQ(Set::BorrowedCount(), 0);
}

TEST_F(VeltoAutoDisposeHashSetTest, SetOperations) {
    auto set = VeltoAutoDisposeHashSet<std::string>::Get();
    set.Add("a");
    // The second "a" is dropped as a duplicate, so one Add and three range elements give a count
    // of 3.
    set.AddRange(std::vector<std::string>{"b", "c", "a"});
    EXPECT_EQ(set.Count(), 3);
    EXPECT_TRUE(set.Contains("b"));
    set.Remove("b");
    // Removing an absent element is accepted and changes nothing.
    set.Remove("missing");
    EXPECT_FALSE(set.Contains("b"));
    EXPECT_EQ(set.GetInternalHashSet().size(), 2u);
}

TEST_F(VeltoAutoDisposeHashSetTest, DisposeTwiceCountsOnceAndLaterUseThrows) {
    using Set = VeltoAutoDisposeHashSet<short>;
    Set set = Set::Get();
    set.Add(1);
    set.Dispose();
    set.Dispose();
    EXPECT_EQ(Set::BorrowedCount(), 0);
    EXPECT_THROW(set.Add(2), Engine::InvalidOperation);
    EXPECT_THROW((void)set.Count(), Engine::InvalidOperation);
    Set again = Set::Get();
    EXPECT_EQ(again.Count(), 0);
}

}  // namespace
}  // namespace GameCode::Core
