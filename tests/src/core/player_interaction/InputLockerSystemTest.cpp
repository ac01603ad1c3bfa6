/*
 * Exercises the shared registry of input lockers: creating full, movement-only and timed ones,
 * asking what is blocked, and releasing them by handle, by id, all at once or by time. The tests
 * read the count and the lock state, and compare captured log lines to prove the order and number
 * of releases. Each test works on the one shared instance, so it must leave no locker behind.
 */
#include "src/core/player_interaction/InputLockerSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "engine/core/LogCapture.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Character {
namespace {

class InputLockerSystemTest : public Engine::Testing::EngineFixture {
protected:
    // The lockers go first, while the engine is still up, and the base teardown follows. Without
    // this a locker held by one test could block input in the next.
    void TearDown() override {
        InputLockerSystem::Instance().ReleaseAll();
        EngineFixture::TearDown();
    }
    // Returns Info lines alone, so tests that compare the whole list would not notice a warning.
    std::vector<std::string> Lines() const { return capture_.Texts(Engine::LogLevel::Info); }

    Engine::LogCapture capture_;
};

// First in the suite's file, so no earlier test of this process made the instance.
TEST_F(InputLockerSystemTest, TryGetInstanceBeforeFirstUseCreatesNothing) {
    // Starts from a non-null value that is never dereferenced, so the null check below proves that
    // the failed lookup wrote the pointer.
    InputLockerSystem* found = reinterpret_cast<InputLockerSystem*>(1);
    EXPECT_FALSE(InputLockerSystem::TryGetInstance(found));
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(InputLockerSystem::InstanceExists());
    InputLockerSystem& made = InputLockerSystem::Instance();
    EXPECT_TRUE(InputLockerSystem::TryGetInstance(found));
    EXPECT_EQ(found, &made);
}

TEST_F(InputLockerSystemTest, KindsBlockAndLogAsTheyShould) {
    auto& system = InputLockerSystem::Instance();
    // A movement-only locker counts as locked input but not as a full lock; one full locker beside
    // it is enough to change that.
    auto move = system.CreateMovementOnlyLocker("being_lifted");
    EXPECT_TRUE(system.IsInputLocked());
    EXPECT_FALSE(system.IsFullyLocked()) << "movement-only alone";
    auto full = system.CreateLocker("hugging");
    EXPECT_TRUE(system.IsFullyLocked());
    auto timed = system.CreateTimedLocker("stun", 1.5f, true);
    EXPECT_EQ(system.ActiveLockerCount(), 3);
    full->Dispose();
    full->Dispose();
    move->Dispose();
    timed->Dispose();
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "[InputLockerSystem] Created movement-only locker: being_lifted, total: 1",
                           "[InputLockerSystem] Created full locker: hugging, total: 2",
                           "[InputLockerSystem] Created timed locker: stun, duration: 1.5s, total: 3",
                           "[InputLockerSystem] Released locker: hugging, remaining: 2",
                           "[InputLockerSystem] Released locker: being_lifted, remaining: 1",
                           "[InputLockerSystem] Released locker: stun, remaining: 0",
                       }))
        << "a second dispose logs nothing";
    // The caller's handle stays usable after the release and can still be asked for its state.
    EXPECT_TRUE(full->IsDisposed());
    EXPECT_FALSE(system.IsInputLocked());
}

TEST_F(InputLockerSystemTest, ReleaseByIdTakesEveryMatchAndReleaseAllGoesInCreationOrder) {
    auto& system = InputLockerSystem::Instance();
    auto a = system.CreateLocker("menu");
    auto b = system.CreateLocker("other");
    auto c = system.CreateMovementOnlyLocker("menu");
    // Drops the creation lines, so that the comparison below sees releases alone.
    capture_.Clear();
    system.ReleaseById("menu");
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[InputLockerSystem] Released locker: menu, remaining: 2",
                                                  "[InputLockerSystem] Released locker: menu, remaining: 1"}));
    EXPECT_TRUE(a->IsDisposed() && c->IsDisposed());
    EXPECT_FALSE(b->IsDisposed());
    // Created after a gap was made in the list, to show that the order of creation still holds for
    // the two that are left.
    auto d = system.CreateLocker("last");
    capture_.Clear();
    system.ReleaseAll();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"[InputLockerSystem] Released locker: other, remaining: 1",
                                                  "[InputLockerSystem] Released locker: last, remaining: 0"}));
}

TEST_F(InputLockerSystemTest, ReleaseByIdSkipsNoMatchNextToAnother) {
    struct Row {
        const char* name;
        std::vector<std::string> ids;
        std::vector<std::string> left;
    };
    // Neighbouring matches are the hard case: a loop that removes an entry and then steps on would
    // pass over the one that moves into its place.
    const Row rows[] = {
        {"two matches first", {"menu", "menu", "other"}, {"other"}},
        {"two matches last", {"other", "menu", "menu"}, {"other"}},
        {"three in a row between others", {"a", "menu", "menu", "menu", "b"}, {"a", "b"}},
        {"every locker matches", {"menu", "menu"}, {}},
    };
    auto& system = InputLockerSystem::Instance();
    for (const Row& row : rows) {
        std::vector<std::shared_ptr<IInputLocker>> lockers;
        for (const std::string& id : row.ids) lockers.push_back(system.CreateLocker(id));
        capture_.Clear();
        system.ReleaseById("menu");
        std::vector<std::string> left;
        // Walks the handles in creation order, so the list of ids left also shows that the others
        // kept their order.
        for (const auto& locker : lockers) {
            if (!locker->IsDisposed()) left.push_back(locker->LockerId());
        }
        EXPECT_EQ(left, row.left) << row.name;
        EXPECT_EQ(system.ActiveLockerCount(), static_cast<int>(row.left.size())) << row.name;
        EXPECT_EQ(Lines().size(), row.ids.size() - row.left.size()) << row.name << ": one line per release";
        // Empties the shared instance before the next row, whose count would otherwise include
        // what this row left.
        system.ReleaseAll();
    }
}

TEST_F(InputLockerSystemTest, TimedLockerReleasesAfterScaledTimeNeverInItsOwnFrame) {
    auto& system = InputLockerSystem::Instance();
    struct Row {
        const char* name;
        float duration;
        int framesHeld;  // whole frames of 0.1 s after the creating one
    };
    // With 0.25 s the locker survives 0.1 and 0.2 s and goes at 0.3 s. With zero it is still
    // active right after creation and goes in the first frame that follows.
    for (const Row& row : {Row{"zero", 0.0f, 0}, Row{"short", 0.25f, 2}}) {
        auto locker = system.CreateTimedLocker(row.name, row.duration);
        EXPECT_TRUE(system.IsFullyLocked()) << row.name << ": listed at once";
        for (int f = 0; f < row.framesHeld; ++f) {
            StepFrames(1, 0.1f);
            EXPECT_FALSE(locker->IsDisposed()) << row.name << " frame " << f;
        }
        StepFrames(1, 0.1f);
        EXPECT_TRUE(locker->IsDisposed()) << row.name;
        EXPECT_EQ(system.ActiveLockerCount(), 0);
    }
    // Disposed by hand first: the later self-release does nothing.
    auto early = system.CreateTimedLocker("early", 0.1f);
    early->Dispose();
    capture_.Clear();
    StepFrames(3, 0.1f);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(InputLockerSystemTest, NegativeDurationIsRefusedInsteadOfLockingForever) {
    auto& system = InputLockerSystem::Instance();
    EXPECT_THROW(system.CreateTimedLocker("bad", -1.0f), std::invalid_argument);
    EXPECT_THROW(system.CreateTimedLockerAsync("bad", -0.5f).Forget(), std::invalid_argument);
    // NaN compares false with every number, so a plain test for below zero would let it through.
    EXPECT_THROW(system.CreateTimedLocker("nan", std::nanf("")), std::invalid_argument);
    // The refusal has to come before the locker is listed or logged.
    EXPECT_EQ(system.ActiveLockerCount(), 0);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(InputLockerSystemTest, AsyncLockerHoldsForItsWaitThenDisposes) {
    auto& system = InputLockerSystem::Instance();
    // The third argument makes it movement-only. A wait of 0.15 s is not over after one frame of
    // 0.1 s and is over after the second, which also completes the task.
    Engine::Task<> task = system.CreateTimedLockerAsync("cutscene", 0.15f, true);
    EXPECT_TRUE(system.IsInputLocked());
    EXPECT_FALSE(system.IsFullyLocked()) << "movement-only during the wait";
    StepFrames(1, 0.1f);
    EXPECT_TRUE(system.IsInputLocked());
    StepFrames(1, 0.1f);
    EXPECT_FALSE(system.IsInputLocked());
    EXPECT_EQ(task.Status(), Engine::TaskStatus::Succeeded);
    EXPECT_EQ(Lines().front(), "[InputLockerSystem] Created movement-only locker: cutscene, total: 1");
}

}  // namespace
}  // namespace GameCode::Character
