/*
 * Registers, flies and removes bullets through the extension calls and checks the containers of
 * BulletJobSystem behind them. A flying bullet owns one row across several parallel arrays and
 * stores that row's number as its index; a fading bullet has a row in a separate list with its own
 * numbering. Removal fills the hole from the end, so rows, indexes and transforms have to move
 * together. Other tests cover calls made from callbacks in the middle of a tick, exceptions,
 * destroyed objects and indexes that no longer match.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "tests/src/packages/bullet_jobs/BulletTestSupport.h"

namespace BulletJob::Testing {
namespace {

using Dirty = BulletJobSystem::DirtyType;
using Ext = BulletJobSystemExtension;
using Type = ProceduralPathType;

class BulletJobSystemTest : public BulletFixture {
protected:
    // The rule that has to hold between ticks: all per-bullet arrays are equally long, and the
    // bullet in slot i stores i as its index. For fading bullets only the lengths are compared. A
    // failed ASSERT leaves this helper but not the test that called it.
    void ExpectConsistent() const {
        const std::size_t n = system->aliveBullets.size();
        EXPECT_EQ(system->bulletInfos.Length(), n);
        EXPECT_EQ(system->calculationMark.Length(), n);
        EXPECT_EQ(system->spawnPosition.Length(), n);
        EXPECT_EQ(system->headingPositionFallback.Length(), n);
        EXPECT_EQ(system->bulletTransforms.Length(), n);
        EXPECT_EQ(system->targetTransforms.Length(), n);
        for (std::size_t i = 0; i < n; ++i) {
            IJobBullet* bullet = system->aliveBullets[i].Get();
            // Get gives null once the bullet is destroyed, so this has to stop before the index is
            // read.
            ASSERT_NE(bullet, nullptr);
            EXPECT_EQ(bullet->BulletIndex(), static_cast<int>(i));
        }
        EXPECT_EQ(system->fadingOutTimer.Length(), system->fadingOutBullets.size());
    }
};

TEST_F(BulletJobSystemTest, RegistrationFillsEveryArray) {
    struct Row {
        std::string name;
        BulletSetup setup;
        float life;
        bool finite;
        float contact;
    };
    // Each row gives a setup, then the expected life, whether the bullet ends by time, and the
    // contact range. A life of 0 is raised to 0.1 and so ends at now + 0.1, while -1 is stored as
    // it is but gets an infinite end time. A circling path on either axis turns the contact range
    // into -1.
    const Row rows[] = {
        {"plain", {.life = 2.0f, .contactRange = 0.5f}, 2.0f, true, 0.5f},
        {"zero life becomes 0.1", {.life = 0.0f}, 0.1f, true, 0.1f},
        {"negative life never ends by time", {.life = -1.0f}, -1.0f, false, 0.1f},
        {"infinite life", {.life = kInfinity}, kInfinity, false, 0.1f},
        {"polar x never explodes by contact", {.path = {{Type::PolarCoordinate, 2, 1}, {}}}, 2.0f, true, -1.0f},
        {"round y too", {.path = {{}, {Type::Round, 2, 1}}}, 2.0f, true, -1.0f},
        {"inverse polar", {.path = {{Type::InversePolarCoordinate, 2, 1}, {}}}, 2.0f, true, -1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestBullet& bullet = MakeBullet(row.setup);
        Ext::RegisterBulletIntoSystem(bullet);
        const auto i = static_cast<std::size_t>(bullet.index);
        // Bullets of earlier rows stay registered, so each new one must land at the end of the
        // arrays.
        ASSERT_EQ(i, system->aliveBullets.size() - 1);
        const BulletJobSystem::BulletInfo& info = system->bulletInfos[i];
        EXPECT_EQ(info.maxLifetime, row.life);
        EXPECT_EQ(info.contactRange, row.contact);
        // No frame runs between registration and this line, so the clock has not moved and the
        // exact comparison holds.
        EXPECT_EQ(info.estDeadTime, row.finite ? Now() + row.life : kInfinity);
        EXPECT_EQ(system->calculationMark[i], Dirty::DirectHeading);
        EXPECT_EQ(system->spawnPosition[i], glm::vec3(0.0f));
        EXPECT_EQ(system->headingPositionFallback[i], glm::vec3(0.0f));
        // Until a bullet is given a target, its slot holds the system's own transform as a
        // placeholder.
        EXPECT_EQ(system->targetTransforms.Get(i), Engine::Ref<Engine::Transform>(&system->GetTransform()));
        EXPECT_EQ(system->bulletTransforms.Get(i), Engine::Ref<Engine::Transform>(&bullet.GetTransform()));
    }
    ExpectConsistent();

    TestBullet& safe = MakeBullet({.mask = 1 << 3});
    Ext::RegisterBulletIntoSystem(safe);
    // The bullets of the table use the default mask and are not counted, so this one brings the
    // count to exactly 1.
    EXPECT_EQ(system->collisionSafeBulletCount, 1);
    // The repeat must return before the bullet is asked for its information and before the count
    // goes up; otherwise the single removal below would leave 1.
    Ext::RegisterBulletIntoSystem(safe);
    EXPECT_EQ(safe.infoCalls, 1) << "a second registration is ignored";
    Ext::UnregisterBulletFromSystem(safe);
    EXPECT_EQ(system->collisionSafeBulletCount, 0);
    // Removing a bullet that is already out changes nothing, and its index stays -1.
    Ext::UnregisterBulletFromSystem(safe);
    EXPECT_EQ(safe.index, -1);

    TestBullet& fading = MakeBullet({.fadeOut = 0.75f});
    fading.fading = true;
    // The flag is already set, so the bullet goes straight to the fading list. Its index is 0
    // there although seven bullets still hold rows in the other arrays.
    Ext::RegisterBulletIntoSystem(fading);
    EXPECT_EQ(fading.index, 0);
    // The timer holds the game time at which the fade began in x and its length in y.
    EXPECT_EQ(system->fadingOutTimer[0], glm::vec2(system->currentGameTime, 0.75f));
    ExpectConsistent();
}

TEST_F(BulletJobSystemTest, RemovalMovesTheLastBulletIntoTheHole) {
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < 5; ++k) {
        // The speed doubles as a label: wherever the row with speed 4 turns up, it belongs to the
        // fifth bullet.
        bullets.push_back(&MakeBullet({.speed = static_cast<float>(k)}));
        Ext::RegisterBulletIntoSystem(*bullets.back());
    }
    // Of rows 0 to 4, row 2 is freed and row 4 takes its place. The information, the transform and
    // the moved bullet's own index all have to follow.
    Ext::UnregisterBulletFromSystem(*bullets[2]);
    EXPECT_EQ(bullets[2]->index, -1);
    EXPECT_EQ(bullets[4]->index, 2);
    EXPECT_EQ(system->bulletInfos[2].speed, 4.0f);
    EXPECT_EQ(system->bulletTransforms.Get(2), Engine::Ref<Engine::Transform>(&bullets[4]->GetTransform()));
    ExpectConsistent();

    Ext::UnregisterBulletFromSystem(*bullets[3]);  // the last one: nothing moves
    EXPECT_EQ(bullets[4]->index, 2);
    EXPECT_EQ(bullets[1]->index, 1);
    ExpectConsistent();

    std::vector<TestBullet*> fading;
    for (int k = 0; k < 3; ++k) {
        fading.push_back(&MakeBullet({.fadeOut = static_cast<float>(k + 1)}));
        fading.back()->fading = true;
        Ext::RegisterBulletIntoSystem(*fading.back());
    }
    // The fading list fills its holes the same way: the third bullet, with a fade of 3 seconds,
    // moves to row 0.
    Ext::UnregisterBulletFromSystem(*fading[0]);
    EXPECT_EQ(fading[2]->index, 0);
    EXPECT_EQ(system->fadingOutTimer[0].y, 3.0f);
    EXPECT_TRUE(fading[0]->fading) << "the fading flag is the game code's";
    ExpectConsistent();
}

TEST_F(BulletJobSystemTest, FollowStatusSetsTargetFallbackAndMark) {
    TestBullet& bullet = MakeBullet();
    Ext::RegisterBulletIntoSystem(bullet);
    Engine::SceneObject& goal = Engine::SceneObject::Create("goal");
    const Engine::Ref<Engine::Transform> goalTransform(&goal.GetTransform());
    // Nothing is removed from the flying arrays in this test, so this row number stays valid to
    // the end.
    const auto i = static_cast<std::size_t>(bullet.index);
    struct Row {
        std::string name;
        std::function<void()> call;
        Engine::Ref<Engine::Transform> target;
        glm::vec3 fallback;
        Dirty mark;
    };
    // The calls run in this order on one bullet, and each has to overwrite what the last one left.
    // Clearing, for instance, must reset the fallback (1, 2, 3) written by the destination.
    const Row rows[] = {
        {"destination", [&] { Ext::SetBulletDestination(bullet, {1, 2, 3}); }, {}, {1, 2, 3}, Dirty::TargetDestination},
        {"clear", [&] { Ext::ClearBulletFollow(bullet); }, {}, {0, 0, 0}, Dirty::StopFollow},
        {"transform", [&] { Ext::SetBulletFollow(bullet, goalTransform); }, goalTransform, {0, 0, 0}, Dirty::Follow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.call();
        EXPECT_EQ(system->targetTransforms.Get(i), row.target);
        EXPECT_EQ(system->headingPositionFallback[i], row.fallback);
        EXPECT_EQ(system->calculationMark[i], row.mark);
    }

    // The reference outlives its object. Following it has to fall back to flying on, not mark the
    // bullet as following nothing.
    Engine::DestroyImmediate(goal);
    Ext::SetBulletFollow(bullet, goalTransform);
    EXPECT_EQ(system->calculationMark[i], Dirty::StopFollow) << "a dead transform is not followed";

    TestBullet& unregistered = MakeBullet();
    TestBullet& fading = MakeBullet();
    fading.fading = true;
    Ext::RegisterBulletIntoSystem(fading);
    // The fading bullet has index 0 in its own list, the same number as the first bullet's row.
    // Writing by index alone would put (9, 9, 9) into the wrong bullet's fallback, which the check
    // below would show.
    for (TestBullet* ignored : {&unregistered, &fading}) {
        Ext::SetBulletDestination(*ignored, {9, 9, 9});
        Ext::DeferredExplodeManually(*ignored);
        Ext::PredicateCollisionPoint(*ignored, 1, goalTransform);
    }
    EXPECT_EQ(system->headingPositionFallback[i], glm::vec3(0.0f));
    EXPECT_TRUE(system->manuallyExplosionCacheIndex.empty());
    EXPECT_TRUE(system->predicationCacheIndex.empty());
}

TEST_F(BulletJobSystemTest, ManualExplosionsOfOneBulletMergeTheirDestroyFlags) {
    struct Row {
        bool first, second, merged;
    };
    // The flags combine as a logical or: once one call asks for the bullet to be destroyed, a
    // later call cannot take that back, and the order does not matter.
    for (const Row& row : {Row{false, true, true}, Row{true, false, true}, Row{false, false, false}}) {
        TestBullet& bullet = MakeBullet();
        Ext::RegisterBulletIntoSystem(bullet);
        // No tick runs here to work off the requests, so the entry of the previous round is
        // cleared by hand.
        system->manuallyExplosionCacheIndex.clear();
        Ext::DeferredExplodeManually(bullet, row.first);
        Ext::DeferredExplodeManually(bullet, row.second);
        ASSERT_EQ(system->manuallyExplosionCacheIndex.size(), 1u);
        EXPECT_EQ(system->manuallyExplosionCacheIndex[0].destroyBullet, row.merged);
    }
    TestBullet& bullet = MakeBullet();
    Ext::RegisterBulletIntoSystem(bullet);
    Ext::DeferredExplodeManually(bullet);
    Ext::UnregisterBulletFromSystem(bullet);
    // One entry is left over from the last round of the loop and one was added just above; only
    // the second may go.
    EXPECT_EQ(system->manuallyExplosionCacheIndex.size(), 1u) << "unregistration drops the bullet's entry";
}

TEST_F(BulletJobSystemTest, InvalidTargetsLeaveAndTheirBulletsStopFollowing) {
    TestTarget& target = MakeTarget({0, 0, 50});
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < 3; ++k) {
        bullets.push_back(&MakeBullet({.life = kInfinity}));
        Ext::RegisterBulletIntoSystem(*bullets.back());
        Ext::SetBulletFollow(*bullets.back(), target);
    }
    ASSERT_EQ(system->aliveTargets.size(), 1u);
    // The table maps a target to the number of bullets following it, so three follows of one
    // target make one entry with the value 3.
    EXPECT_EQ(system->aliveTargets.begin()->second, 3);
    EXPECT_EQ(system->aliveTargets.begin()->first.GetHashCode(), 7);

    StepFrames(1);
    EXPECT_EQ(system->aliveTargets.size(), 1u);
    // One invalid target has to release all of its followers in the same tick; each gets back the
    // placeholder it had after registration.
    target.valid = false;
    StepFrames(1);
    EXPECT_TRUE(system->aliveTargets.empty());
    const Engine::Ref<Engine::Transform> placeholder(&system->GetTransform());
    for (TestBullet* bullet : bullets) {
        EXPECT_EQ(system->targetTransforms.Get(static_cast<std::size_t>(bullet->index)), placeholder);
    }

    // A destroyed target is dropped without being asked anything.
    TestTarget& doomed = MakeTarget({0, 0, 5});
    Ext::SetBulletFollow(*bullets[0], doomed);
    // A validity call would now throw and end the tick early, so an empty table afterwards shows
    // that the destruction alone was enough to drop the target.
    doomed.throwOnValid = true;
    Engine::DestroyImmediate(doomed.Owner());
    StepFrames(1);
    EXPECT_TRUE(system->aliveTargets.empty());
}

TEST_F(BulletJobSystemTest, FollowsStartedFromATargetCheckWaitForTheWalkToEnd) {
    // Enough new targets from inside the walk that the followed-target table has to grow.
    constexpr int kTargets = 37;
    // The additions outnumber the 37 targets already there. Had they gone straight into the table,
    // it could have grown and moved its entries while being walked.
    constexpr int kAddedFromCheck = 60;
    std::vector<TestTarget*> targets;
    TestBullet& bullet = MakeBullet({.life = kInfinity});
    Ext::RegisterBulletIntoSystem(bullet);
    for (int k = 0; k < kTargets; ++k) {
        targets.push_back(&MakeTarget({0, 0, 50}));
        targets.back()->hash = 100 + k;
        // One bullet takes up all 37 targets in turn. A target it has left stays in the table,
        // which is why the total below is 37 + 60 = 97.
        Ext::SetBulletFollow(bullet, *targets.back());
    }
    std::vector<TestTarget*> added;
    // This runs from within the walk over the followed targets. The early return makes it add its
    // 60 targets only once, however often it is called.
    targets.front()->onValid = [&] {
        if (!added.empty()) return;
        for (int k = 0; k < kAddedFromCheck; ++k) {
            added.push_back(&MakeTarget({0, 0, 9}));
            added.back()->hash = 1000 + k;
            Ext::SetBulletFollow(bullet, *added.back());
        }
    };
    StepFrames(1);
    // Exactly one call each: no target is skipped or asked twice because of the follows requested
    // in between.
    for (int k = 0; k < kTargets; ++k) EXPECT_EQ(targets[static_cast<std::size_t>(k)]->validCalls, 1) << "target " << k;
    for (const TestTarget* target : added) EXPECT_EQ(target->validCalls, 0) << "added during the walk";
    EXPECT_EQ(system->aliveTargets.size(), static_cast<std::size_t>(kTargets + kAddedFromCheck));
    // The delayed follows run in the order they were made, so the last one decides whom the bullet
    // follows.
    EXPECT_EQ(system->targetTransforms.Get(0), Engine::Ref<Engine::Transform>(&added.back()->GetTransform()))
        << "the follows made from the check are carried out";
}

TEST_F(BulletJobSystemTest, ThrowingTargetCheckEndsTheTickBeforeAnyJob) {
    TestTarget& target = MakeTarget({0, 0, 5});
    TestBullet& bullet = MakeBullet({.life = kInfinity});
    Ext::RegisterBulletIntoSystem(bullet);
    Ext::SetBulletFollow(bullet, target);
    target.throwOnValid = true;
    Engine::LogCapture capture;
    StepFrames(1);
    // The exception is caught within the tick and logged; it does not come out of StepFrames.
    EXPECT_TRUE(capture.AnyContains("target check failed"));
    // The mark still reads Follow, as SetBulletFollow left it, because the tick stopped before the
    // work that uses it up.
    EXPECT_EQ(system->calculationMark[0], Dirty::Follow) << "no recalculation ran";
    // Leaving the tick early must not leave temporary job memory allocated.
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Engine::Allocator::TempJob), 0);
}

TEST_F(BulletJobSystemTest, StaleIndexNeverRemovesAnotherBulletsSlot) {
    TestBullet& first = MakeBullet({.speed = 1});
    TestBullet& second = MakeBullet({.speed = 2});
    Ext::RegisterBulletIntoSystem(first);
    Ext::RegisterBulletIntoSystem(second);
    TestBullet& fader = MakeBullet();
    fader.fading = true;
    Ext::RegisterBulletIntoSystem(fader);  // fading slot 0, as first's alive slot

    // The index 0 was given out by the fading list, but with the flag cleared it reads as a flying
    // row, and that row belongs to the first bullet. Removal therefore has to check who sits in
    // the slot before it frees it.
    fader.fading = false;  // the game code flips the flag
    Engine::LogCapture capture;
    Ext::UnregisterBulletFromSystem(fader);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Error, BulletJobSystem::kStaleIndexError));
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(system->aliveBullets.size(), 2u);
    EXPECT_TRUE(system->fadingOutBullets.empty()) << "removed from the slot that held it";
    EXPECT_EQ(fader.index, -1);

    // The bullet really sits in row 1. It must be found and removed there, while row 0 keeps its
    // owner and its speed of 1.
    second.index = 0;  // a plainly wrong index
    Ext::UnregisterBulletFromSystem(second);
    EXPECT_EQ(system->aliveBullets.size(), 1u);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(system->bulletInfos[0].speed, 1.0f);
}

TEST_F(BulletJobSystemTest, ThrowingBulletInformationRegistersNothing) {
    TestBullet& kept = MakeBullet();
    Ext::RegisterBulletIntoSystem(kept);
    // Both ways of registering, flying and fading, have to fetch the information before they
    // append anything. An exception halfway through would otherwise leave arrays of unequal
    // length.
    for (bool fading : {false, true}) {
        TestBullet& bad = MakeBullet();
        bad.fading = fading;
        bad.onInfo = [] { throw std::runtime_error("no information"); };
        // The exception reaches the caller, and the bullet keeps the index -1, so it still counts
        // as unregistered.
        EXPECT_THROW(Ext::RegisterBulletIntoSystem(bad), std::runtime_error);
        EXPECT_EQ(bad.index, -1);
        EXPECT_EQ(system->aliveBullets.size(), 1u);
        EXPECT_EQ(system->fadingOutBullets.size(), 0u);
        ExpectConsistent();
    }
}

TEST_F(BulletJobSystemTest, DestroyedBulletIsDroppedAndNeverCalled) {
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < 3; ++k) {
        bullets.push_back(&MakeBullet({.life = 0.01f}));
        Ext::RegisterBulletIntoSystem(*bullets.back());
    }
    // The request is still waiting when its bullet is destroyed, so the tick meets an entry whose
    // bullet is gone.
    Ext::DeferredExplodeManually(*bullets[0]);
    Engine::Destroy(bullets[0]->Owner());  // gone by the end of this frame, dropped in the next tick
    StepFrames(2);
    // The two survivors have very short lives and may be flying or fading by now, so the lists are
    // counted together.
    EXPECT_EQ(system->aliveBullets.size() + system->fadingOutBullets.size(), 2u);
    ExpectConsistent();

    // Destroyed at once inside another bullet's explosion callback: skipped, then dropped.
    bullets[1]->onExplode = [victim = bullets[2]] { Engine::DestroyImmediate(victim->Owner()); };
    // The first callback destroys this bullet in the middle of the explosion loop, so the loop has
    // to look again before each call whether the bullet still exists.
    bullets[2]->onExplode = [] { FAIL() << "a destroyed bullet was called"; };
    StepFrames(3);
    EXPECT_EQ(bullets[1]->explodes, 1);
    // Long enough for the remaining fade to end, after which neither list may hold anything.
    StepFrames(120);
    EXPECT_TRUE(system->aliveBullets.empty());
    EXPECT_TRUE(system->fadingOutBullets.empty());
}

TEST_F(BulletJobSystemTest, CallsFromCallbacksWaitForTheLoopToEnd) {
    // A pooled bullet re-registers itself from DestroyBullet, and unregisters a neighbour.
    TestBullet& neighbour = MakeBullet({.life = kInfinity});
    Ext::RegisterBulletIntoSystem(neighbour);
    std::vector<TestBullet*> pooled;
    for (int k = 0; k < 3; ++k) {
        TestBullet& bullet = MakeBullet({.life = 0.05f, .fadeOut = 0.0f});
        bullet.onDestroy = [&bullet, &neighbour] {
            // Only the first destruction sends the bullet back; without this limit it would fly,
            // explode and return without end. All three bullets try to remove the neighbour, and
            // the later attempts find it already out.
            if (bullet.destroys == 1) {
                Ext::UnregisterBulletFromSystem(neighbour);
                Ext::RegisterBulletIntoSystem(bullet);
                Ext::SetBulletDestination(bullet, {0, 0, 1});
            }
        };
        bullet.onInfo = [&bullet] {
            if (bullet.fading) Ext::DeferredExplodeManually(bullet);  // ignored once it runs: fading
        };
        pooled.push_back(&bullet);
        Ext::RegisterBulletIntoSystem(bullet);
    }
    StepFrames(30);
    for (TestBullet* bullet : pooled) {
        EXPECT_GE(bullet->destroys, 1);
        // One explosion for the first flight and one for the flight after the return. Fewer would
        // mean that the registration made inside the callback was lost.
        EXPECT_GE(bullet->explodes, 2) << "flew again after coming back";
    }
    EXPECT_EQ(neighbour.index, -1);
    ExpectConsistent();
}

TEST_F(BulletJobSystemTest, ReleaseDropsTheContainersAndCallsBecomeNoOps) {
    TestBullet& bullet = MakeBullet();
    Ext::RegisterBulletIntoSystem(bullet);
    Engine::DestroyImmediate(system->Owner());
    StepFrames(1);
    // With its object destroyed the system can no longer be looked up. The extension calls then do
    // nothing, so the bullet keeps the index 0 it was given.
    BulletJobSystem* gone = nullptr;
    EXPECT_FALSE(BulletJobSystem::TryGetSingleton(gone));
    EXPECT_EQ(bullet.index, 0) << "bullets keep their index";
    Ext::UnregisterBulletFromSystem(bullet);
    EXPECT_EQ(bullet.index, 0);

    // A fresh system: the stale index is caught instead of removing the new system's bullet.
    BulletJobSystemExtension::WarmupSingletonsOfThisModule().GetResultBlocking(10);
    // This also points the fixture's pointer at the new system; the old object is gone and must
    // not be read any more.
    ASSERT_TRUE(BulletJobSystem::TryGetSingleton(system));
    // The first bullet of the new system gets row 0, the very number the old bullet still carries.
    TestBullet& fresh = MakeBullet();
    Ext::RegisterBulletIntoSystem(fresh);
    Engine::LogCapture capture;
    // The slot holds a different bullet, so the call logs the mismatch and leaves the new system's
    // only row alone.
    Ext::UnregisterBulletFromSystem(bullet);
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Error, BulletJobSystem::kStaleIndexError));
    EXPECT_EQ(fresh.index, 0);
    EXPECT_EQ(system->aliveBullets.size(), 1u);
}

TEST_F(BulletJobSystemTest, AfterChurnALargeSetIsPutBackIntoMemoryOrder) {
    // Bullets under a few pool roots, made in turn; then a share of them ends and is made
    // again, which leaves holes filled from the end and new bullets at the end.
    constexpr int kBullets = 4096;
    constexpr int kPools = 8;
    std::vector<Engine::Transform*> pools;
    for (int p = 0; p < kPools; ++p) pools.push_back(&Engine::SceneObject::Create("pool").GetTransform());
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < kBullets; ++k) {
        // Parents take turns, so neighbouring rows start out under different roots. Sorting by
        // root has to move nearly everything.
        Engine::SceneObject& object = Engine::SceneObject::Create("bullet", pools[static_cast<std::size_t>(k % kPools)]);
        object.GetTransform().SetPosition({static_cast<float>(k), 0, 0});
        TestBullet& bullet = object.AddComponent<TestBullet>();
        // Each bullet has its own speed, from 1.0 for k = 0 to 5.095 for k = 4095, so a row that
        // was separated from its bullet shows up below.
        bullet.setup = {.life = 100.0f, .speed = 1.0f + 0.001f * static_cast<float>(k)};
        bullets.push_back(&bullet);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::ClearBulletFollow(bullet);
    }
    // A frame of zero length starts every flight at its present place, so the next quarter second
    // counts in full.
    StepFrames(1, 0.0f);
    std::vector<bool> renewed(kBullets, false);
    // Every seventh bullet, 586 of the 4096. All of them leave before the first returns, so the
    // holes are filled from the end and the returning ones queue up behind.
    for (int k = 0; k < kBullets; k += 7) {
        Ext::UnregisterBulletFromSystem(*bullets[static_cast<std::size_t>(k)]);
        renewed[static_cast<std::size_t>(k)] = true;
    }
    for (int k = 0; k < kBullets; k += 7) {
        Ext::RegisterBulletIntoSystem(*bullets[static_cast<std::size_t>(k)]);
        Ext::ClearBulletFollow(*bullets[static_cast<std::size_t>(k)]);
    }
    StepFrames(1, 0.25f);

    ASSERT_EQ(system->aliveBullets.size(), static_cast<std::size_t>(kBullets));
    // The smallest possible key, so that the first bullet passes the comparison without a special
    // case.
    std::pair<std::int32_t, std::int32_t> previous{std::numeric_limits<std::int32_t>::min(), 0};
    for (std::size_t i = 0; i < system->aliveBullets.size(); ++i) {
        auto* bullet = static_cast<TestBullet*>(system->aliveBullets[i].Get());
        ASSERT_NE(bullet, nullptr);
        ASSERT_EQ(bullet->index, static_cast<int>(i));
        ASSERT_EQ(system->bulletTransforms.Get(i), Engine::Ref<Engine::Transform>(&bullet->GetTransform()));
        ASSERT_EQ(system->bulletInfos[i].speed, bullet->setup.speed) << "each row moved with its bullet";
        // Bullets under one root must lie together, and within a root the instance ids must rise.
        // The strict comparison also rules out a bullet that appears twice.
        const std::pair<std::int32_t, std::int32_t> key{bullet->GetTransform().Root().InstanceId(), bullet->GetTransform().InstanceId()};
        ASSERT_LT(previous, key) << "index " << i << ": by root, then in creation order";
        previous = key;
    }
    for (int k = 0; k < kBullets; ++k) {
        const TestBullet& bullet = *bullets[static_cast<std::size_t>(k)];
        // Renewed bullets start their flight in this tick; the others are a quarter second in.
        const float z = renewed[static_cast<std::size_t>(k)] ? 0.0f : 0.25f * bullet.setup.speed;
        ASSERT_NEAR(bullet.Position().z, z, 1e-3f) << "bullet " << k;
        ASSERT_NEAR(bullet.Position().x, static_cast<float>(k), 1e-3f) << "bullet " << k;
    }
    // Bullet 1 is not among the renewed ones, so after the next frame it has flown two quarter
    // seconds: z is half its speed.
    const std::size_t moved = static_cast<std::size_t>(bullets[1]->index);
    StepFrames(1, 0.25f);
    EXPECT_EQ(bullets[1]->index, static_cast<int>(moved)) << "an ordered set stays as it is";
    EXPECT_NEAR(bullets[1]->Position().z, 0.5f * bullets[1]->setup.speed, 1e-3f);
}


TEST_F(BulletJobSystemTest, ChurnedBulletsAreEachMovedOncePerTick) {
    // Below the reorder size, churn leaves the set out of memory order for good: holes filled
    // from the end, bullets made again at the end, some under shared roots and some their own.
    constexpr int kBullets = 1500;
    constexpr int kPools = 6;
    constexpr float kStep = 0.25f;  // speed 1, quarter-second frames
    std::vector<Engine::Transform*> pools;
    for (int p = 0; p < kPools; ++p) pools.push_back(&Engine::SceneObject::Create("pool").GetTransform());
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < kBullets; ++k) {
        // Every fifth bullet has no parent and is its own root; the others share the pools.
        Engine::Transform* parent = k % 5 == 0 ? nullptr : pools[static_cast<std::size_t>(k % kPools)];
        Engine::SceneObject& object = Engine::SceneObject::Create("bullet", parent);
        object.GetTransform().SetPosition({static_cast<float>(k), 0, 0});
        TestBullet& bullet = object.AddComponent<TestBullet>();
        // Endless, heading straight on: one step a tick, so a bullet moved twice or not at all shows.
        bullet.setup = {.life = kInfinity, .speed = 1.0f, .contactRange = 0.01f};
        bullets.push_back(&bullet);
    }
    // The z each bullet should have reached. It is kept apart from the system and goes on through
    // removals, since a bullet taken out stays where it is and continues from there.
    std::vector<float> expected(kBullets, 0.0f);
    // A fixed seed repeats the same sequence in every run, so a failure can be reproduced.
    std::uint32_t seed = 99;
    const auto next = [&seed](std::uint32_t n) {
        // Unsigned overflow wraps by definition, which this generator relies on. The shift drops
        // the low bits, which repeat after only a few steps.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int tick = 0; tick < 10; ++tick) {
        for (int change = 0; change < 300; ++change) {
            TestBullet& bullet = *bullets[next(kBullets)];
            // A flying bullet leaves in about two of three draws, and one that is out always comes
            // back. Since all start unregistered, the set first grows. One bullet may leave and
            // return within the same tick.
            if (bullet.index >= 0 && next(3) != 0) {
                Ext::UnregisterBulletFromSystem(bullet);
            } else if (bullet.index < 0) {
                Ext::RegisterBulletIntoSystem(bullet);
                Ext::ClearBulletFollow(bullet);
            }
        }
        // Counted after the changes and before the frame: whoever is registered now must move
        // exactly 0.25, even if it came in just above.
        for (int k = 0; k < kBullets; ++k) {
            if (bullets[static_cast<std::size_t>(k)]->index >= 0) expected[static_cast<std::size_t>(k)] += kStep;
        }
        StepFrames(1, 0.25f);
        ExpectConsistent();
        for (int k = 0; k < kBullets; ++k) {
            // Bullets that are out are checked too; they must not have moved. A wrong step would
            // be off by 0.25, far more than the tolerance.
            ASSERT_NEAR(bullets[static_cast<std::size_t>(k)]->Position().z, expected[static_cast<std::size_t>(k)], 1e-4f)
                << "bullet " << k << " after tick " << tick;
        }
    }
}

}  // namespace
}  // namespace BulletJob::Testing
