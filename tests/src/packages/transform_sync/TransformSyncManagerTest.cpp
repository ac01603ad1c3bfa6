/*
 * Drives TransformSyncManager through whole frames to check how followers are stored, moved and
 * dropped. Follow adds a row, StopFollow fills the gap with the last row, and a frame ends the
 * follows that are no longer valid and moves the remaining followers to their targets. Receivers
 * and validity checks run during that pass and may call Follow or StopFollow themselves, so
 * several tests change the rows while they are being walked. The last suite compares world poses
 * with and without worker threads.
 */
#include <glm/gtc/quaternion.hpp>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/jobs/JobScheduler.h"
#include "tests/src/packages/transform_sync/TransformSyncFixture.h"

namespace VorirUvazu::TransformSync::Testing {
namespace {

using Engine::LogLevel;
using Engine::Transform;

class TransformSyncManagerTest : public TransformSyncFixture {
protected:
    // Checks that the lookup from follower to row agrees with the rows themselves. Each removal
    // moves a row, so a missed index update shows up here as a follower whose IndexOf names
    // another place.
    void ExpectConsistent() {
        for (std::size_t i = 0; i < sync->Count(); ++i) {
            const Transform* follower = sync->FollowerAt(i).Get();
            // A failed ASSERT leaves only this helper; the calling test goes on.
            ASSERT_NE(follower, nullptr);
            EXPECT_EQ(sync->IndexOf(*follower), static_cast<int>(i)) << follower->Name();
        }
    }
};

TEST_F(TransformSyncManagerTest, StoppingTheFirstOfThreeMovesTheThirdIntoItsPlace) {
    Transform& target = Make("target", {1, 2, 3});
    Transform& a = Make("a");
    Transform& b = Make("b");
    Transform& c = Make("c");
    for (Transform* follower : {&a, &b, &c}) sync->Follow(*follower, target, false, glm::vec3(0.0f));

    // The rows [a, b, c] become [c, b]: the last row fills the gap and b keeps its index.
    sync->StopFollow(a);
    EXPECT_EQ(sync->Count(), 2u);
    EXPECT_EQ(sync->IndexOf(c), 0);
    EXPECT_EQ(sync->IndexOf(b), 1);
    EXPECT_EQ(sync->IndexOf(a), -1);

    // Now c is in row 0 and b is last, so b moves from 1 to 0.
    sync->StopFollow(c);
    EXPECT_EQ(sync->Count(), 1u);
    EXPECT_EQ(sync->IndexOf(b), 0);
    ExpectConsistent();

    // Stepping after the two moves shows that the data used for moving went along with the
    // indices. Both stopped followers left before any frame ran, so c is still at its start.
    StepFrames(1);
    ExpectNear(b.Position(), {1, 2, 3}, "the one left still follows");
    ExpectNear(c.Position(), {0, 0, 0}, "a stopped follower stays put");
}

TEST_F(TransformSyncManagerTest, AGameHeldPlainTargetIsCheckedThroughItsOwnState) {
    // The game keeps the wrapper and may change or delete it; the manager's own copy it may not.
    Transform& target = Make("target", {1, 2, 3});
    Transform& elsewhere = Make("elsewhere", {4, 0, 0});
    Transform& kept = Make("kept");
    Transform& deleted = Make("deleted");
    Transform& repointed = Make("repointed");
    CountingReceiver rKept, rDeleted, rRepointed;
    // All three wrappers hold the same live transform, so only what happens to the wrapper itself
    // can make the results differ.
    OrdinaryTransform keptTarget(target);
    auto deletedTarget = std::make_unique<OrdinaryTransform>(target);
    OrdinaryTransform repointedTarget(target);
    sync->Follow(kept, keptTarget, false, glm::vec3(0.0f), &rKept);
    sync->Follow(deleted, *deletedTarget, false, glm::vec3(0.0f), &rDeleted);
    sync->Follow(repointed, repointedTarget, false, glm::vec3(0.0f), &rRepointed);

    // Destroyed while the manager still has a follow on it. The next frame must notice this, end
    // the follow and tell its receiver once.
    deletedTarget.reset();
    repointedTarget.transform = &elsewhere;  // its id no longer matches the hash it gave
    StepFrames(1);

    EXPECT_EQ(rKept.calls, 0);
    EXPECT_EQ(rDeleted.calls, 1);
    EXPECT_EQ(rRepointed.calls, 0) << "a re-pointed wrapper of a live object still answers for its own id";
    ExpectNear(kept.Position(), {1, 2, 3}, "the intact wrapper follows");
    ExpectConsistent();

    // The id no longer equals the hash given at Follow, so the wrapper's own check now fails even
    // though its transform is alive. Only kept remains.
    repointedTarget.instanceID = 0;
    StepFrames(1);
    EXPECT_EQ(rRepointed.calls, 1) << "the wrapper's own hash check is asked";
    EXPECT_EQ(sync->Count(), 1u);
}

TEST_F(TransformSyncManagerTest, FollowRefusesASecondTargetAndATargetWithoutTransform) {
    Engine::LogCapture capture;
    Transform& target = Make("target");
    Transform& other = Make("other", {5, 0, 0});
    Transform& follower = Make("follower");
    sync->Follow(follower, target, false, glm::vec3(0.0f));
    sync->Follow(follower, other, false, glm::vec3(0.0f));
    // The message says that one object may not follow two targets.
    EXPECT_TRUE(capture.Contains(LogLevel::Error, "同一个物体不允许跟随两个目标"));
    EXPECT_EQ(sync->Count(), 1u);

    // A target that returns no transform is refused before a row is added, so the count stays at 1
    // and second gets no index.
    FakeTarget empty(nullptr, 7);
    Transform& second = Make("second");
    sync->Follow(second, empty, false, glm::vec3(0.0f));
    EXPECT_TRUE(capture.Contains(LogLevel::Error, TransformSyncManager::kNoTargetTransformError));
    EXPECT_EQ(sync->Count(), 1u);
    EXPECT_EQ(sync->IndexOf(second), -1);

    StepFrames(1);
    // The first target is at the origin and the refused one at x 5, so a replaced target would be
    // visible here.
    ExpectNear(follower.Position(), {0, 0, 0}, "still follows the first target");
}

TEST_F(TransformSyncManagerTest, InvalidTargetsEndTheirFollowsInOneLateTick) {
    Transform& deactivated = Make("deactivated");
    Transform& destroyed = Make("destroyed");
    Transform& kept = Make("kept", {0, 4, 0});
    Transform& first = Make("first");
    Transform& second = Make("second");
    Transform& third = Make("third");
    CountingReceiver r1, r2, r3;
    // Shares the live transform of kept, so a follow can end on the target's own answer alone. The
    // other two end through an inactive and a destroyed object.
    FakeTarget vetoed(&kept, 3);
    Transform& fourth = Make("fourth");
    CountingReceiver r4;
    sync->Follow(first, deactivated, false, glm::vec3(0.0f), &r1);
    sync->Follow(second, destroyed, false, glm::vec3(0.0f), &r2);
    sync->Follow(third, kept, false, {1, 0, 0}, &r3);
    sync->Follow(fourth, vetoed, false, glm::vec3(0.0f), &r4);

    deactivated.Owner().SetActive(false);
    Engine::DestroyImmediate(destroyed.Owner());
    vetoed.valid = false;
    StepFrames(1);

    EXPECT_EQ(r1.calls, 1);
    EXPECT_EQ(r2.calls, 1);
    EXPECT_EQ(r3.calls, 0);
    EXPECT_EQ(r4.calls, 1);
    EXPECT_EQ(sync->Count(), 1u);
    // The target at {0, 4, 0} plus the offset {1, 0, 0}. The row is moved correctly in the same
    // frame in which three others are removed.
    ExpectNear(third.Position(), {1, 4, 0}, "the valid one moved");
    ExpectConsistent();
    StepFrames(1);
    // The ended follows are gone, so a second frame must not tell their receivers again.
    EXPECT_EQ(r1.calls + r2.calls + r4.calls, 3) << "each receiver is told once";
}

TEST_F(TransformSyncManagerTest, StopFollowCallsTheReceiverUnlessMuted) {
    struct Row {
        const char* name;
        bool mute;
        int calls;
    };
    for (const Row& row : {Row{"told", false, 1}, Row{"muted", true, 0}}) {
        Transform& target = Make("target");
        Transform& follower = Make("follower");
        CountingReceiver receiver;
        sync->Follow(follower, target, false, glm::vec3(0.0f), &receiver);
        sync->StopFollow(follower, row.mute);
        // This call is not muted, so in the muted row a count of 0 also proves that the first call
        // really removed the follow and its receiver.
        sync->StopFollow(follower);  // no longer follows: nothing
        EXPECT_EQ(receiver.calls, row.calls) << row.name;
        EXPECT_EQ(sync->Count(), 0u) << row.name;
    }
}

TEST_F(TransformSyncManagerTest, AThrowingReceiverIsLoggedAndTheTickGoesOn) {
    Engine::LogCapture capture;
    Transform& t1 = Make("t1");
    Transform& t2 = Make("t2");
    Transform& a = Make("a");
    Transform& b = Make("b");
    CountingReceiver thrower, after;
    // Both follows end in the same frame. The exception must neither keep its own row alive nor
    // stop the other receiver from being called.
    thrower.action = [] { throw std::runtime_error("receiver failed"); };
    sync->Follow(a, t1, false, glm::vec3(0.0f), &thrower);
    sync->Follow(b, t2, false, glm::vec3(0.0f), &after);
    t1.Owner().SetActive(false);
    t2.Owner().SetActive(false);

    StepFrames(1);
    EXPECT_TRUE(capture.Contains(LogLevel::Exception, "receiver failed"));
    EXPECT_EQ(thrower.calls, 1);
    EXPECT_EQ(after.calls, 1);
    EXPECT_EQ(sync->Count(), 0u);
}

TEST_F(TransformSyncManagerTest, AReceiverThatStopsOtherFollowersLeavesConsistentContainers) {
    // [a ok, b invalid, c ok, d invalid, e invalid]: removing b moves e into 1; b's receiver
    // stops a, which moves d into 0, below the walk.
    Transform& good = Make("good", {0, 1, 0});
    Transform& bad1 = Make("bad1");
    Transform& bad2 = Make("bad2");
    Transform& bad3 = Make("bad3");
    Transform& a = Make("a");
    Transform& b = Make("b");
    Transform& c = Make("c");
    Transform& d = Make("d", {9, 9, 9});
    Transform& e = Make("e");
    CountingReceiver ra, rb, rc, rd, re;
    // Runs inside the manager's own pass. The call is not muted, so ra is told once although the
    // target of a is still good.
    rb.action = [&] { sync->StopFollow(a); };
    sync->Follow(a, good, false, glm::vec3(0.0f), &ra);
    sync->Follow(b, bad1, false, glm::vec3(0.0f), &rb);
    sync->Follow(c, good, false, glm::vec3(0.0f), &rc);
    sync->Follow(d, bad2, false, glm::vec3(0.0f), &rd);
    sync->Follow(e, bad3, false, glm::vec3(0.0f), &re);
    // Only the targets die. The followers and receivers stay alive, so each receiver can still be
    // told.
    for (Transform* bad : {&bad1, &bad2, &bad3}) Engine::DestroyImmediate(bad->Owner());

    StepFrames(1);
    EXPECT_EQ(ra.calls, 1);
    EXPECT_EQ(rb.calls, 1);
    EXPECT_EQ(rd.calls, 1) << "the follower moved below the walk is examined too";
    EXPECT_EQ(re.calls, 1);
    EXPECT_EQ(rc.calls, 0);
    ASSERT_EQ(sync->Count(), 1u);
    // The only follow with a living target that nobody stopped, so after all the moves it must be
    // in row 0.
    EXPECT_EQ(sync->IndexOf(c), 0);
    // d starts away from the origin so that a move to a default pose, made before its row is
    // dropped, would be seen.
    ExpectNear(d.Position(), {9, 9, 9}, "a follower whose target died is not dragged to the origin");
    ExpectNear(c.Position(), {0, 1, 0}, "");
}

TEST_F(TransformSyncManagerTest, ADestroyedFollowerTargetOrReceiverIsDroppedAtTheNextTick) {
    Transform& target = Make("target");
    Transform& doomed = Make("doomed");
    Transform& kept = Make("kept");
    Transform& orphaned = Make("orphaned");
    CountingReceiver receiver;
    auto customTarget = std::make_unique<FakeTarget>(&target, 11);
    auto goneReceiver = std::make_unique<CountingReceiver>();
    sync->Follow(doomed, target, false, glm::vec3(0.0f), &receiver);
    // The manager gets a plain pointer and the test keeps ownership, so the receiver can be
    // deleted while the follow is still running.
    sync->Follow(kept, target, false, glm::vec3(0.0f), goneReceiver.get());
    sync->Follow(orphaned, *customTarget, false, glm::vec3(0.0f));
    Engine::DestroyImmediate(doomed.Owner());
    customTarget.reset();  // never called once destroyed
    goneReceiver.reset();

    StepFrames(1);
    // A dead follower and a dead target each end their follow, but a dead receiver does not: kept
    // goes on following with nobody to tell.
    EXPECT_EQ(sync->Count(), 1u);
    EXPECT_EQ(sync->IndexOf(kept), 0);
    // The follower itself was destroyed, and its receiver is still told that the follow has ended.
    EXPECT_EQ(receiver.calls, 1);
    sync->StopFollow(kept);  // its receiver is gone: nothing is called
    EXPECT_EQ(sync->Count(), 0u);
}

/// A target whose hash request throws, as game code may.
class ThrowingHashTarget final : public FakeTarget {
public:
    using FakeTarget::FakeTarget;
    std::int32_t GetTargetHashCode() override { throw std::runtime_error("no hash"); }
};

TEST_F(TransformSyncManagerTest, AFollowWhoseHashRequestThrowsChangesNothing) {
    Transform& target = Make("target", {2, 0, 0});
    Transform& refused = Make("refused", {5, 5, 5});
    Transform& a = Make("a");
    Transform& b = Make("b");
    ThrowingHashTarget throwing(&target, 1);
    sync->Follow(a, target, false, glm::vec3(0.0f));
    // The exception reaches the caller. No part of the new row may stay behind, since the follower
    // list, the index lookup and the transform data have to keep the same length and order.
    EXPECT_THROW(sync->Follow(refused, throwing, false, glm::vec3(0.0f)), std::runtime_error);
    EXPECT_EQ(sync->Count(), 1u);
    EXPECT_EQ(sync->IndexOf(refused), -1);

    // Added after the failed call on purpose. A leftover entry would shift b against its data, and
    // b would not reach target plus offset, which is {2, 1, 0}.
    sync->Follow(b, target, false, {0, 1, 0});
    ExpectConsistent();
    StepFrames(1);
    ExpectNear(refused.Position(), {5, 5, 5}, "a refused follower does not move");
    ExpectNear(b.Position(), {2, 1, 0}, "the next follower gets its own row");
    sync->StopFollow(a);
    sync->StopFollow(b);
    EXPECT_EQ(sync->Count(), 0u);
    // Steps once more with no rows left, so the empty case is run too.
    StepFrames(1);
}

/// A target whose validity check runs an action first (stopping or starting other follows).
class ActingTarget final : public FakeTarget {
public:
    using FakeTarget::FakeTarget;
    bool IsValid(std::int32_t hashCode) override {
        ++checks;
        // Runs before valid is looked at and while the manager waits for the answer, so the action
        // can move or add rows in the middle of a check.
        if (action) action();
        return FakeTarget::IsValid(hashCode);
    }
    int checks = 0;
    std::function<void()> action;
};

TEST_F(TransformSyncManagerTest, AValidityCheckThatStopsAnEarlierFollowerEndsBothCleanly) {
    struct Row {
        const char* name;
        bool checkedStaysValid;
    };
    for (const Row& row : {Row{"the checking follower stays", true}, Row{"the checking follower ends too", false}}) {
        Transform& target = Make("target", {0, 3, 0});
        Transform& a = Make("a");
        Transform& b = Make("b");
        CountingReceiver ra, rb;
        ActingTarget checking(&target, 4);
        checking.valid = row.checkedStaysValid;
        // While b in row 1 is being checked, a in row 0 is removed and b takes its place. The
        // index the manager had before the call no longer names b afterwards.
        checking.action = [&] { sync->StopFollow(a); };
        sync->Follow(a, target, false, glm::vec3(0.0f), &ra);
        sync->Follow(b, checking, false, glm::vec3(0.0f), &rb);

        StepFrames(1);
        // b must not be checked a second time in the frame just because it changed rows.
        EXPECT_EQ(checking.checks, 1) << row.name;
        EXPECT_EQ(ra.calls, 1) << row.name;
        // When the check also fails, b has to end from its new row, and its receiver is told
        // exactly once.
        EXPECT_EQ(rb.calls, row.checkedStaysValid ? 0 : 1) << row.name;
        EXPECT_EQ(sync->IndexOf(a), -1) << row.name;
        EXPECT_EQ(sync->Count(), row.checkedStaysValid ? 1u : 0u) << row.name;
        ExpectConsistent();
        // A follow that stays valid reaches {0, 3, 0} in this same frame despite the change of
        // rows, while an ended one never leaves its start.
        ExpectNear(b.Position(), row.checkedStaysValid ? glm::vec3(0, 3, 0) : glm::vec3(0.0f), row.name);
        checking.action = nullptr;
        // The receiver and target are locals of this loop pass, so the follow must end before they
        // do. In the second row b is already gone and the call does nothing.
        sync->StopFollow(b, true);
    }
}

TEST_F(TransformSyncManagerTest, AValidityCheckThatStartsAFollowKeepsTheRowsTogether) {
    Transform& target = Make("target", {1, 1, 1});
    Transform& a = Make("a");
    Transform& late = Make("late");
    ActingTarget checking(&target, 4);
    checking.action = [&] {
        // The check runs again in the second frame. Without this condition it would ask for a
        // second follow of late, which the manager refuses with an error.
        if (sync->IndexOf(late) < 0) sync->Follow(late, target, false, glm::vec3(0.0f));
    };
    sync->Follow(a, checking, false, glm::vec3(0.0f));
    StepFrames(1);
    // After the first frame only the rows are checked. The position of late waits for the next
    // frame, because it joined while the pass was already running.
    EXPECT_EQ(sync->Count(), 2u);
    ExpectConsistent();
    StepFrames(1);
    ExpectNear(late.Position(), {1, 1, 1}, "the follower started from the check follows");
    ExpectNear(a.Position(), {1, 1, 1}, "");
}

// Runs the pose test once for each worker count in the list at the end, so that work done inline
// and work spread over threads must give the same poses.
class TransformSyncPoseTest : public TransformSyncFixture, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // Read before the change, and the new count is set before the base SetUp so that the whole
        // fixture starts with it. TearDown works in reverse: the base is torn down first and the
        // old count restored last.
        previous_ = Engine::JobScheduler::WorkerCount();
        Engine::JobScheduler::SetWorkerCount(GetParam());
        TransformSyncFixture::SetUp();
    }
    void TearDown() override {
        TransformSyncFixture::TearDown();
        Engine::JobScheduler::SetWorkerCount(previous_);
    }

private:
    int previous_ = 0;
};

TEST_P(TransformSyncPoseTest, FollowersTakeTheTargetsWorldPoseUnderAnyParents) {
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    const glm::quat tilted = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
    struct Row {
        const char* name;
        bool targetParented;
        bool followerParented;
        bool alwaysYUp;
    };
    const Row rows[] = {
        {"plain", false, false, false},
        {"target under a moved, rotated, scaled parent", true, false, false},
        {"follower under a moved, rotated, scaled parent", false, true, false},
        {"both parented, always y up", true, true, true},
    };
    // Filled in the order of rows, so index i means the same case in all three. All follows are
    // started before the single step, so differently parented pairs share one pass.
    std::vector<Transform*> followers;
    std::vector<Transform*> targets;
    for (const Row& row : rows) {
        Transform& targetParent = Make(std::string(row.name) + " target parent", {10, 0, 0});
        targetParent.SetRotation(turned);
        targetParent.SetLocalScale({2, 2, 2});
        Transform& followerParent = Make(std::string(row.name) + " follower parent", {-3, 5, 1});
        followerParent.SetRotation(tilted);
        // An uneven scale together with a rotation shows whether the world pose is converted
        // correctly into the parent's space when it is written.
        followerParent.SetLocalScale({0.5f, 3, 1});
        Transform& target = Make("target", {0, 0, 0}, row.targetParented ? &targetParent : nullptr);
        // Under the target parent, {1, 2, 3} is doubled to {2, 4, 6}, turned 90 degrees about y to
        // {6, 4, -2} and moved by 10 to {16, 4, -2}. The follower then belongs at {16, 5, -2}.
        target.SetLocalPosition({1, 2, 3});
        target.SetLocalRotation(tilted);
        Transform& follower = Make("follower", {0, 0, 0}, row.followerParented ? &followerParent : nullptr);
        sync->Follow(follower, target, row.alwaysYUp, {0, 1, 0});
        followers.push_back(&follower);
        targets.push_back(&target);
    }
    StepFrames(1);
    for (std::size_t i = 0; i < followers.size(); ++i) {
        // The offset is added in world space. It stays one unit up although the target is tilted,
        // and it is not scaled by either parent.
        ExpectNear(followers[i]->Position(), targets[i]->Position() + glm::vec3(0, 1, 0), rows[i].name);
        // With alwaysYUp the follower is expected to have no rotation at all, not the target's
        // heading.
        const glm::quat expected = rows[i].alwaysYUp ? glm::quat(1, 0, 0, 0) : targets[i]->Rotation();
        // A quaternion and its negative are the same rotation, so the absolute value of the dot
        // product is compared with 1.
        EXPECT_NEAR(std::abs(glm::dot(followers[i]->Rotation(), expected)), 1.0f, kTolerance) << rows[i].name;
    }

    // This target has no parent, so only the move changes the result: {7, 7, 7} plus the offset
    // gives {7, 8, 7}. A target pose kept from the first frame would fail here.
    targets[0]->SetPosition({7, 7, 7});
    targets[0]->SetRotation(turned);
    StepFrames(1);
    ExpectNear(followers[0]->Position(), {7, 8, 7}, "follows a moved target");
    EXPECT_NEAR(std::abs(glm::dot(followers[0]->Rotation(), turned)), 1.0f, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Workers, TransformSyncPoseTest, ::testing::Values(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names. The two cases become Inline and 4Workers.
                             return info.param == 0 ? std::string("Inline") : std::to_string(info.param) + "Workers";
                         });

}  // namespace
}  // namespace VorirUvazu::TransformSync::Testing
