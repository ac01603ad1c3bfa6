/*
 * Covers the pooled list wrapper and the lease that lends it out. Get returns a lease, the list is
 * used through it, and the wrapper goes onto a recycle stack when either the lease or the list
 * itself is disposed; the next Get takes it from there. Because both ways of returning exist,
 * several tests check that one loan is never counted or pushed twice. Shuffle and random picks are
 * verified by seeding the shared generator, drawing the expected numbers, then seeding it again
 * before the call under test.
 */
#include "src/core/foundation/VeltoAutoDisposeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/Random.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

using Engine::LogLevel;

// Counters and stacks exist once per element type, so each test borrows lists of its own type.
template <int Tag>
struct Item {
    int value = 0;
    bool operator==(const Item&) const = default;
};

class VeltoAutoDisposeListTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoAutoDisposeListTest, TwentyFirstNewListLogsPossibleLeakAndRecycledOnesDoNot) {
    using List = VeltoAutoDisposeList<Item<1>>;
    Engine::LogCapture capture;
    std::vector<List::Lease> leases;
    for (int i = 0; i < 21; ++i) leases.push_back(List::Get());
    EXPECT_EQ(capture.Texts(LogLevel::Error), (std::vector<std::string>{"Possible memory leak of auto dispose list..21"}));
    EXPECT_EQ(List::BorrowedCount(), 21);

    leases.clear();
    EXPECT_EQ(List::BorrowedCount(), 0);
    EXPECT_EQ(List::RecycledCount(), 21);
    // Drops the error logged by the first round, so that the check below sees only what the second
    // round logs.
    capture.Clear();
    for (int i = 0; i < 21; ++i) leases.push_back(List::Get());
    // 21 lists are out again, yet nothing is logged: the warning comes with a newly created list,
    // not with a high number of recycled ones on loan.
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_EQ(List::RecycledCount(), 0);
}

TEST_F(VeltoAutoDisposeListTest, DisposingTwiceCountsAndPushesOnce) {
    using List = VeltoAutoDisposeList<Item<2>>;
    List::Lease lease = List::Get();
    // A direct reference to the wrapper allows Dispose on the list itself, going past the lease.
    List& list = *lease;
    list.Dispose();
    list.Dispose();
    EXPECT_EQ(List::BorrowedCount(), 0);
    EXPECT_EQ(List::RecycledCount(), 1);
    lease.Dispose();  // the lease knows the list was already given back
    EXPECT_EQ(List::BorrowedCount(), 0);
    EXPECT_EQ(List::RecycledCount(), 1);
}

TEST_F(VeltoAutoDisposeListTest, LeaseOutlivingAnExplicitDisposeNeverGivesBackTheNextBorrowersList) {
    using List = VeltoAutoDisposeList<Item<3>>;
    List::Lease first = List::Get();
    first->Dispose();
    List::Lease second = List::Get();  // the same wrapper, lent again
    EXPECT_EQ(&*second, &*first);
    // This lease's loan ended with the explicit Dispose above, and the wrapper now belongs to
    // second. If the stale lease returned it anyway, the borrowed count would drop to 0 and a
    // third borrower could get a list still in use.
    first.Dispose();
    EXPECT_EQ(List::BorrowedCount(), 1);
    EXPECT_EQ(List::RecycledCount(), 0);
    second->Add({4});
    EXPECT_EQ(second->Count(), 1);
}

TEST_F(VeltoAutoDisposeListTest, NextBorrowGetsTheSameWrapperEmptyWithItsGrownCapacity) {
    using List = VeltoAutoDisposeList<Item<4>>;
    List* wrapper = nullptr;
    {
        List::Lease lease = List::Get();
        EXPECT_EQ(lease->GetInternalList().capacity(), 64u);
        // 100 elements exceed the initial capacity of 64 and force the storage to grow; the next
        // borrower is expected to find that larger storage, but no elements.
        for (int i = 0; i < 100; ++i) lease->Add({i});
        wrapper = &*lease;
    }
    List::Lease again = List::Get();
    EXPECT_EQ(&*again, wrapper);
    EXPECT_EQ(again->Count(), 0);
    EXPECT_GE(again->GetInternalList().capacity(), 100u);
}

TEST_F(VeltoAutoDisposeListTest, CountersAreSeparatePerElementType) {
    using Ints = VeltoAutoDisposeList<Item<5>>;
    using Texts = VeltoAutoDisposeList<Item<6>>;
    auto a = Ints::Get();
    auto b = Ints::Get();
    EXPECT_EQ(Ints::BorrowedCount(), 2);
    EXPECT_EQ(Texts::BorrowedCount(), 0);
}

TEST_F(VeltoAutoDisposeListTest, ShuffleOfOneElementChangesNothing) {
    auto list = VeltoAutoDisposeList<int>::Get();
    list->Add(7);
    list->Shuffle();
    EXPECT_EQ(list->ToArray(), std::vector<int>{7});
}

TEST_F(VeltoAutoDisposeListTest, ShuffleWithMaxLoopZeroMakesExactlyOneSwapAtTheLastPosition) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        auto list = VeltoAutoDisposeList<int>::Get();
        for (int i = 0; i < 5; ++i) list->Add(i);
        Engine::Random::InitState(seed);
        // Draws the same number Shuffle will draw first, which only works because the generator is
        // set to the same seed again right before Shuffle runs.
        const int k = Engine::Random::Range(0, 5);
        std::vector<int> expected{0, 1, 2, 3, 4};
        std::swap(expected[4], expected[static_cast<std::size_t>(k)]);
        Engine::Random::InitState(seed);
        // Zero does not mean no shuffling: one swap of the last position with position k still
        // takes place.
        list->Shuffle(0);
        EXPECT_EQ(list->ToArray(), expected) << "seed " << seed;
    }
}

TEST_F(VeltoAutoDisposeListTest, ShuffleSwapsOnlyTheHighestPositionsUpToMaxLoop) {
    auto list = VeltoAutoDisposeList<int>::Get();
    for (int i = 0; i < 10; ++i) list->Add(i);
    Engine::Random::InitState(99);
    std::vector<int> expected = list->ToArray();
    // Repeats the expected algorithm with a limit of 3: it draws from ranges ending at 10, 9 and 8
    // and swaps positions 9, 8 and 7. Lower positions change only when they are drawn as partners.
    // The number and order of the draws must match Shuffle exactly, or the two sequences drift
    // apart.
    for (int i = 10, left = 3; i != 1;) {
        const int k = Engine::Random::Range(0, i);
        --i;
        std::swap(expected[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(k)]);
        if (--left == 0) break;
    }
    Engine::Random::InitState(99);
    list->Shuffle(3);
    EXPECT_EQ(list->ToArray(), expected);
}

TEST_F(VeltoAutoDisposeListTest, RandomElementOfEmptyIsDefaultAndOfOneIsThatElement) {
    auto texts = VeltoAutoDisposeList<std::string>::Get();
    EXPECT_EQ(texts->GetRandomElement(), "");
    texts->Add("only");
    EXPECT_EQ(texts->GetRandomElement(), "only");
    auto numbers = VeltoAutoDisposeList<int>::Get();
    for (int i = 0; i < 4; ++i) numbers->Add(i * 10);
    Engine::Random::InitState(5);
    const int index = Engine::Random::Range(0, 4);
    Engine::Random::InitState(5);
    // The elements are ten times their index, so the value shows directly which index was drawn.
    EXPECT_EQ(numbers->GetRandomElement(), index * 10);
}

TEST_F(VeltoAutoDisposeListTest, ListOperations) {
    auto list = VeltoAutoDisposeList<int>::Get();
    list->AddRange(std::vector<int>{5, 3, 9, 3});
    EXPECT_EQ(list->Count(), 4);
    EXPECT_FALSE(list->IsReadOnly());
    EXPECT_TRUE(list->Contains(9));
    EXPECT_EQ(list->IndexOf(3), 1);
    EXPECT_EQ(list->IndexOf(42), -1);
    // Only the first 3, at index 1, goes; the one at the end stays and the order of the rest is
    // kept.
    EXPECT_TRUE(list->Remove(3));
    EXPECT_FALSE(list->Remove(42));
    EXPECT_EQ(list->ToArray(), (std::vector<int>{5, 9, 3}));
    list->Insert(0, 1);
    // Index 4 equals the count at this point, so this appends: 1, 5, 9, 3, 8. RemoveAt(1) then
    // takes out the 5.
    list->Insert(4, 8);
    list->RemoveAt(1);
    EXPECT_EQ(list->ToArray(), (std::vector<int>{1, 9, 3, 8}));
    (*list)[0] = 2;
    // The comparer returns an int whose sign decides the order, negative meaning that a comes
    // first; it is not a bool less-than.
    list->Sort([](int a, int b) { return a - b; });
    EXPECT_EQ(list->ToArray(), (std::vector<int>{2, 3, 8, 9}));
    // Source and target are the same list, so the elements must be appended correctly even if the
    // storage grows while they are being read.
    list->AddRange(*list);
    EXPECT_EQ(list->ToArray(), (std::vector<int>{2, 3, 8, 9, 2, 3, 8, 9}));
    std::vector<int> copy(10, 0);
    // The eight elements land in slots 1 to 8; the zeros at both ends show that nothing else was
    // written.
    list->CopyTo(copy, 1);
    EXPECT_EQ(copy, (std::vector<int>{0, 2, 3, 8, 9, 2, 3, 8, 9, 0}));
    int sum = 0;
    for (int v : *list) sum += v;
    EXPECT_EQ(sum, 44);
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(VeltoAutoDisposeListTest, IndexErrorsAreArgumentOutOfRange) {
    auto list = VeltoAutoDisposeList<int>::Get();
    list->Add(1);
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // The list holds one element, so index 1 is already out of range for reading and removing.
    // Insert is tried with 2, since inserting at the count itself is allowed.
    const Case cases[] = {
        {"indexer at count", [&] { (void)(*list)[1]; }},
        {"indexer negative", [&] { (void)(*list)[-1]; }},
        {"insert past count", [&] { list->Insert(2, 0); }},
        {"remove at count", [&] { list->RemoveAt(1); }},
        {"copy past the end", [&] { std::vector<int> small(1); list->CopyTo(small, 1); }},
    };
    for (const Case& c : cases) EXPECT_THROW(c.call(), ArgumentOutOfRangeError) << c.name;
}

TEST_F(VeltoAutoDisposeListTest, UseThroughADisposedLeaseThrows) {
    auto list = VeltoAutoDisposeList<int>::Get();
    list.Dispose();
    // A lease converts to false once disposed, which lets callers test it before using the arrow
    // operator.
    EXPECT_FALSE(list);
    EXPECT_THROW(list->Add(1), Engine::InvalidOperation);
}

TEST_F(VeltoAutoDisposeListTest, RecycleStackUnderManyThreadsLendsNoWrapperTwice) {
    using List = VeltoAutoDisposeList<Item<7>>;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::mutex lentLock;
    std::set<const List*> lent;
    // The worker threads only count violations in atomics; the expectations run on the main thread
    // after all workers have been joined.
    std::atomic<int> lentTwice{0};
    std::atomic<int> notEmpty{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                List::Lease a = List::Get();
                List::Lease b = List::Get();
                // Each borrowed wrapper is entered in the shared set while on loan. An insert that
                // fails means another lease holds the same wrapper at this moment.
                for (List* list : {&*a, &*b}) {
                    if (list->Count() != 0) notEmpty.fetch_add(1);
                    std::lock_guard lock(lentLock);
                    if (!lent.insert(list).second) lentTwice.fetch_add(1);
                }
                a->Add({t});
                b->Add({round});
                // The entries must be erased before either lease ends. Otherwise another thread
                // could borrow the returned wrapper and find it still listed, which would count as
                // lent twice by mistake.
                for (List* list : {&*a, &*b}) {
                    std::lock_guard lock(lentLock);
                    lent.erase(list);
                }
                if (round % 2 == 0) a->Dispose();  // the lease's own Dispose then does nothing
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lentTwice.load(), 0);
    EXPECT_EQ(notEmpty.load(), 0);
    EXPECT_EQ(List::BorrowedCount(), 0);
    // Each thread holds at most two leases at a time, so no more than 16 wrappers are ever needed
    // at once, however many rounds run.
    EXPECT_LE(List::RecycledCount(), 2 * kThreads);
}

}  // namespace
}  // namespace GameCode::Core
