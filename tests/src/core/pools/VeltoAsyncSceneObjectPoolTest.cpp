/*
 * Checks a pool that keeps instances of one template for reuse, through its whole life: asleep
 * with nothing loaded, awake, expanding, asleep again and destroyed. The first take wakes a
 * sleeping pool; TryGetObject answers at once, while GetObjectAsync can wait for the wake-up or
 * expansion it started itself. Idle instances are children of the pool's root object, and
 * ReturnObject puts an instance back there. The life manager, once warmed up, tracks the pools and
 * puts idle ones to sleep. Some tests cut a pool's asynchronous work short by holding or delaying
 * completions, then check what is left behind.
 */
#include "src/core/pools/VeltoAsyncSceneObjectPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "SceneObjectTemplateFixture.h"
#include "engine/assets/AssetOperationError.h"
#include "engine/assets/Assets.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "src/core/access/GameCorePublicAccess.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLink.h"
#include "src/packages/singleton/VeltoSingletonSettings.h"

namespace {

using Engine::Assets;
using Engine::Ref;
using Engine::SceneObject;
using Engine::TaskStatus;
using GameCode::Core::VeltoAsyncSceneObjectPool;
using GameCode::Core::VeltoAsyncSceneObjectPoolLifeManager;
using GameCode::Core::VeltoAsyncSceneObjectPoolLink;
using GameCode::Core::Testing::SceneObjectTemplateFixture;
using GameCode::Core::Testing::TemplateProbe;
using Pool = std::shared_ptr<VeltoAsyncSceneObjectPool>;

/// Runs game code when its object is switched off.
class OnSwitchOff : public Engine::Component {
public:
    std::function<void()> action;
    void OnDisable() override {
        // Cleared before it runs, so it fires once even if it switches the object off again, and a
        // later switch-off cannot run it after the captured locals are gone.
        if (action) std::exchange(action, nullptr)();
    }
};

class VeltoAsyncSceneObjectPoolTest : public SceneObjectTemplateFixture {
protected:
    void SetUp() override {
        SceneObjectTemplateFixture::SetUp();
        VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
    }

    // Pools are tracked, and put to sleep on their own, only while a life manager exists, so tests
    // of that behaviour call this before making their pools.
    static VeltoAsyncSceneObjectPoolLifeManager& WarmLifeManager() {
        return *VeltoAsyncSceneObjectPoolLifeManager::Warmup().GetResultBlocking();
    }
    // Blocks until the wake-up has finished, so the pool comes back awake with its initial
    // instances idle. Holding completions must start after this call, not before.
    static Pool AwakePool(const char* address, bool inactiveSource, int initial, int max) {
        return VeltoAsyncSceneObjectPool::CreatePoolAndWait(address, inactiveSource, initial, max).GetResultBlocking();
    }
    static std::size_t IdleCount(const Pool& pool) {
        return pool->Root() ? pool->Root()->ChildCount() : 0;
    }
    static Ref<SceneObject> Take(const Pool& pool, Engine::Transform* parent = nullptr) {
        Ref<SceneObject> taken;
        // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failed
        // take the caller gets an empty Ref.
        EXPECT_TRUE(pool->TryGetObject(parent, taken));
        return taken;
    }
};

TEST_F(VeltoAsyncSceneObjectPoolTest, ExpansionStepIsAFifthOfTheHeadroomAndAtLeastOne) {
    struct Row {
        int initial, max, step;
    };
    // The step is a fifth of max minus initial, rounded down, but at least 1: (10 - 2) / 5 gives
    // 1, (20 - 0) / 5 gives 4, and 10 of 3, with no headroom at all, still gives 1.
    for (const Row& row : {Row{2, 10, 1}, Row{0, 20, 4}, Row{10, 3, 1}, Row{0, 10, 2}}) {
        SCOPED_TRACE(std::to_string(row.initial) + " of " + std::to_string(row.max));
        EXPECT_EQ(VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, row.initial, row.max)->ExpandCount(), row.step);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, FirstTakeWakesThePoolAndTheNextGetsAnIdleInstanceSwitchedOff) {
    WarmLifeManager();
    Pool pool = VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, 2, 10);
    // A new pool costs nothing until it is used: no root, no load of the template and no reference
    // to it.
    EXPECT_TRUE(pool->IsSleeping());
    EXPECT_FALSE(pool->Root());
    EXPECT_FALSE(pool->SourceHandle().IsValid());
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);

    // With a frame of delay, no instance can exist when the first take returns, so that take only
    // starts the wake-up.
    Assets::TestControls().SetLatencyFrames(1);
    SceneObject& holder = SceneObject::Create("Holder");
    Ref<SceneObject> taken;
    EXPECT_FALSE(pool->TryGetObject(&holder.GetTransform(), taken));
    EXPECT_FALSE(taken);
    EXPECT_FALSE(pool->IsSleeping());
    EXPECT_EQ(pool->Root()->Owner().Name(), "Pool_fx/spark");
    EXPECT_TRUE(pool->Root()->Owner().SurvivesSceneLoad());
    ASSERT_TRUE(StepUntil([&] { return IdleCount(pool) == 2 && !pool->IsDoingAsyncJob(); }, 20));

    taken = Take(pool, &holder.GetTransform());
    ASSERT_TRUE(taken);
    // Instances are handed out switched off; the taker has to switch them on.
    EXPECT_FALSE(taken->ActiveSelf());
    EXPECT_EQ(taken->GetTransform().Parent(), &holder.GetTransform());
    EXPECT_EQ(pool->CurrentAliveCount(), 1);
    auto* link = taken->GetComponent<VeltoAsyncSceneObjectPoolLink>();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->belongToPool.lock(), pool);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, InitialZeroMakesNothingAndTheFirstAsyncTakeExpands) {
    Pool pool = AwakePool(kSpark, false, 0, 20);
    EXPECT_EQ(IdleCount(pool), 0u);
    // There is nothing idle, so this take starts an expansion by the step, 20 / 5 = 4, and waits
    // for it. It keeps one of the four, which leaves three.
    Ref<SceneObject> taken = pool->GetObjectAsync(nullptr).GetResultBlocking(20);
    ASSERT_TRUE(taken);
    EXPECT_EQ(pool->CurrentCount(), 4);
    EXPECT_EQ(IdleCount(pool), 3u);
    EXPECT_EQ(pool->CurrentAliveCount(), 1);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, AsyncTakeDuringAnotherCallersWakeUpFinishesWithNone) {
    struct Row {
        const char* name;
        int initial, max;
    };
    // Neither pool may start an expansion: the first is full at 3 of 3, the second has room for 8
    // more but is still preparing. The take does not join the other caller's wake-up either, so it
    // finishes at once with nothing.
    for (const Row& row : {Row{"at the maximum", 3, 3}, Row{"expansion refused while preparing", 2, 10}}) {
        SCOPED_TRACE(row.name);
        Assets::TestControls().SetLatencyFrames(2);
        Pool pool = VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, row.initial, row.max);
        Ref<SceneObject> ignored;
        pool->TryGetObject(nullptr, ignored);
        ASSERT_TRUE(pool->IsDoingAsyncJob());
        Engine::Task<Ref<SceneObject>> take = pool->GetObjectAsync(nullptr);
        EXPECT_EQ(take.Status(), TaskStatus::Succeeded);
        EXPECT_FALSE(take.GetResultBlocking(0));
        EXPECT_EQ(pool->CurrentCount(), row.initial);
        pool->DestroyAndRelease(false);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, AutomaticExpansionMayGoPastTheMaximum) {
    Pool pool = AwakePool(kSpark, false, 0, 10);
    ASSERT_EQ(pool->ExpandCount(), 2);
    // An explicit expansion of 9 leaves the count one short of the maximum. The automatic one that
    // follows takes its full step of 2, not the single place left: 9 + 2 = 11, and MaxCount() is
    // raised to match.
    ASSERT_TRUE(pool->ExpandAssetAsync(9).GetResultBlocking(20));
    EXPECT_EQ(pool->CurrentCount(), 9);
    EXPECT_EQ(pool->MaxCount(), 10);
    for (int i = 0; i < 9; ++i) Take(pool);
    Ref<SceneObject> none;
    EXPECT_FALSE(pool->TryGetObject(nullptr, none));  // starts one expansion of 2
    ASSERT_TRUE(StepUntil([&] { return !pool->IsDoingAsyncJob(); }, 20));
    EXPECT_EQ(pool->CurrentCount(), 11);
    EXPECT_EQ(pool->MaxCount(), 11);
    EXPECT_EQ(IdleCount(pool), 2u);
    // At the maximum with everything handed out nothing more starts.
    Take(pool);
    Take(pool);
    EXPECT_FALSE(pool->TryGetObject(nullptr, none));
    EXPECT_FALSE(pool->IsDoingAsyncJob());
    EXPECT_FALSE(pool->GetObjectAsync(nullptr).GetResultBlocking(0));
}

TEST_F(VeltoAsyncSceneObjectPoolTest, TheInstanceReturnedLastIsHandedOutFirst) {
    Pool pool = AwakePool(kSpark, false, 3, 3);
    Ref<SceneObject> a = Take(pool);
    Ref<SceneObject> b = Take(pool);
    ASSERT_NE(a, b);
    // Idle instances work as a stack, for both kinds of take: a comes back and goes out again
    // before the third instance, which has never been used.
    pool->ReturnObject(a);
    EXPECT_FALSE(a->ActiveSelf());
    EXPECT_EQ(a->GetTransform().Parent(), pool->Root().Get());
    EXPECT_EQ(Take(pool), a);
    Ref<SceneObject> c = pool->GetObjectAsync(nullptr).GetResultBlocking(0);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    pool->ReturnObject(b, false);
    EXPECT_EQ(pool->GetObjectAsync(nullptr).GetResultBlocking(0), b);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, ReturningWhatThePoolDidNotHandOutFailsWithTheMessage) {
    Pool pool = AwakePool(kSpark, false, 1, 1);
    Ref<SceneObject> taken = Take(pool);
    taken->SetActive(true);
    pool->ReturnObject(taken);
    try {
        // The first return took the instance off the list of handed-out ones, so the second finds
        // no entry and is refused. Otherwise the instance would be idle twice and could go to two
        // takers.
        pool->ReturnObject(taken);
        FAIL() << "a second return must fail";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "SceneObject Spark (SceneObject) 不属于Pool fx/spark, 无法回收");
    }
    EXPECT_EQ(IdleCount(pool), 1u);
    SceneObject& stranger = SceneObject::Create("Stranger");
    EXPECT_THROW(pool->ReturnObject(&stranger), std::invalid_argument);
    EXPECT_EQ(stranger.GetTransform().Parent(), nullptr);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, IdlePoolSleepsAfterItsLastUseOnTheGameClock) {
    struct Row {
        const char* name;
        double sleepsAfter;
        std::function<void(const Pool&)> use;
    };
    const std::vector<Row> rows = {
        {"a take that does not wait", 6.0,
         [](const Pool& pool) {
             pool->ReturnObject(Take(pool));
         }},
        {"an async take with an instance", 5.0,
         [](const Pool& pool) {
             pool->ReturnObject(pool->GetObjectAsync(nullptr).GetResultBlocking(0));
         }},
        {"an async take that finished with none", 1005.0,
         [](const Pool& pool) {
             pool->ReturnObject(Take(pool));
             Ref<SceneObject> held = Take(pool);  // at the maximum with everything out
             // This empty-handed async take puts the sleep off to 1005 seconds, where the plain
             // takes before it gave 6.
             EXPECT_FALSE(pool->GetObjectAsync(nullptr).GetResultBlocking(0));
             pool->ReturnObject(held);
         }},
    };
    WarmLifeManager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pool pool = AwakePool(kSpark, false, 1, 1);
        const double t = Engine::Time::ScaledTime();
        row.use(pool);
        double sleptAt = -1.0;
        // 2200 frames of half a second make 1100 seconds, enough for the longest row. The sleep
        // may be seen up to one frame late, hence the 0.5 in the upper bound.
        for (int frame = 0; frame < 2200 && sleptAt < 0.0; ++frame) {
            StepFrames(1, 0.5f);
            if (pool->IsSleeping()) sleptAt = Engine::Time::ScaledTime();
        }
        EXPECT_GT(sleptAt, t + row.sleepsAfter);
        EXPECT_LE(sleptAt, t + row.sleepsAfter + 0.5);
        pool->DestroyAndRelease(false);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, LifeManagerPutsOnePoolToSleepPerFrameInCreationOrder) {
    VeltoAsyncSceneObjectPoolLifeManager& manager = WarmLifeManager();
    Pool kept = AwakePool(kSmoke, false, 1, 1);
    kept->SetDontAutoSleep(true);
    Pool busy = AwakePool(kSmoke, false, 1, 1);
    Ref<SceneObject> out = Take(busy);
    Pool first = AwakePool(kSpark, false, 1, 1);
    Pool second = AwakePool(kSpark, false, 1, 1);
    ASSERT_EQ(manager.AlivePools().size(), 4u);
    for (int frame = 0; frame < 40 && !first->IsSleeping(); ++frame) StepFrames(1, 0.5f);
    // By now first and second are both due, but only the older one goes to sleep in this frame;
    // the other has to wait for the next.
    ASSERT_TRUE(first->IsSleeping());
    EXPECT_FALSE(second->IsSleeping());
    StepFrames(1);
    EXPECT_TRUE(second->IsSleeping());
    // More frames change nothing for the other two: kept is exempt from automatic sleep, and busy
    // has an instance handed out.
    StepFrames(3);
    EXPECT_FALSE(kept->IsSleeping());
    EXPECT_FALSE(busy->IsSleeping());
    EXPECT_EQ(IdleCount(first), 0u);
    EXPECT_EQ(LiveNamed("Pool_fx/spark"), 0u);
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
    EXPECT_EQ(first->CurrentCount(), 1);  // the counts stay for the next wake-up
}

TEST_F(VeltoAsyncSceneObjectPoolTest, SleepAndDestructionTreatHandedOutInstancesAsTheyShould) {
    SceneObject& holder = SceneObject::Create("Holder");
    Pool pool = AwakePool(kSpark, false, 2, 2);
    Ref<SceneObject> out = Take(pool, &holder.GetTransform());
    // Refused without an error, because an instance is still handed out.
    pool->Sleep();
    EXPECT_FALSE(pool->IsSleeping());

    pool->DestroyAndRelease(false);
    StepFrames(1);
    EXPECT_FALSE(out);  // taken back under the root and destroyed with it
    EXPECT_TRUE(pool->IsDestroyed());
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);

    Pool quitting = AwakePool(kSpark, false, 2, 2);
    Ref<SceneObject> kept = Take(quitting, &holder.GetTransform());
    // With true, the pool drops its record of the handed-out instance and leaves the object alone,
    // so CurrentAliveCount() is 0 while kept still lives. With false, above, it takes such
    // instances with it.
    quitting->DestroyAndRelease(true);
    StepFrames(1);
    ASSERT_TRUE(kept);  // left to its taker
    EXPECT_EQ(quitting->CurrentAliveCount(), 0);
    Ref<SceneObject> none;
    EXPECT_FALSE(quitting->TryGetObject(nullptr, none));
    EXPECT_FALSE(quitting->GetObjectAsync(nullptr).GetResultBlocking(0));
    // Given back to a destroyed pool, it would be tracked by nobody: it is destroyed.
    quitting->ReturnObject(kept);
    StepFrames(1);
    EXPECT_FALSE(kept);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, ExpansionOnlyRunsOnAnAwakePool) {
    Pool asleep = VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, 2, 10);
    // Expanding a sleeping pool neither wakes it nor raises a count. If the request were counted,
    // the next wake-up would make 5 instances instead of 2.
    EXPECT_FALSE(asleep->ExpandAssetAsync(3).GetResultBlocking(0));
    EXPECT_EQ(asleep->CurrentCount(), 2);
    EXPECT_EQ(asleep->MaxCount(), 10);
    EXPECT_TRUE(asleep->IsSleeping());

    Pool destroyed = AwakePool(kSpark, false, 2, 10);
    destroyed->DestroyAndRelease(false);
    EXPECT_FALSE(destroyed->ExpandAssetAsync(3).GetResultBlocking(0));
    EXPECT_EQ(destroyed->CurrentCount(), 2);
    StepFrames(1);
    EXPECT_EQ(LiveNamed("Spark"), 0u);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, SwitchedOffSourceMakesSilentInstancesAndWarnsOncePerWakeUp) {
    Engine::LogCapture capture;
    // The second argument makes the pool switch its loaded template off before copying it, so the
    // copies are born inactive and neither Awake nor Start runs while they are made.
    Pool pool = AwakePool(kSpark, true, 2, 2);
    StepFrames(2);
    EXPECT_EQ(TemplateProbe::awakes, 0);  // born switched off: no start-up callback ran
    EXPECT_EQ(TemplateProbe::starts, 0);
    EXPECT_FALSE(pool->SourceHandle().Result()->Active());
    Ref<SceneObject> taken = Take(pool);
    EXPECT_FALSE(taken->ActiveSelf());
    pool->ReturnObject(taken);
    pool->Sleep();
    StepFrames(1);
    pool->WakeUpAsync().GetResultBlocking();
    const std::string warning = std::string("Spark") + VeltoAsyncSceneObjectPool::kSwitchedOffWarning;
    std::size_t warnings = 0;
    // Each match adds 1. Two are expected from two wake-ups of two instances each, so the warning
    // comes per loaded template, not per copy.
    for (const std::string& text : capture.Texts(Engine::LogLevel::Warning)) warnings += text == warning;
    EXPECT_EQ(warnings, 2u);  // the template was loaded afresh for the second wake-up

    capture.Clear();
    // This template is already switched off in its data, so the pool has nothing to change and
    // stays quiet.
    Pool quiet = AwakePool(kSleepingSpark, true, 1, 1);
    EXPECT_TRUE(capture.Texts(Engine::LogLevel::Warning).empty());
    EXPECT_EQ(IdleCount(quiet), 1u);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, FailingTemplateFailsTheAsyncTakeClearlyAndTheTryTakeStaysFalse) {
    struct Row {
        const char* name;
        const char* address;
        bool inactiveSource;
        int initial;
        const char* errorPart;
    };
    // The rows with initial 0 have no instances to prepare, so the failure has to reach the taker
    // from the load itself. The last row loads well and fails only when copied.
    for (const Row& row : {Row{"missing, initial instances", kMissing, false, 2, "could not be loaded"},
                           Row{"missing, nothing to prepare", kMissing, false, 0, "could not be loaded"},
                           Row{"missing, switched-off source", kMissing, true, 0, "could not be loaded"},
                           Row{"not instantiable", kBroken, false, 2, "could not be instantiated"}}) {
        SCOPED_TRACE(row.name);
        Pool pool = VeltoAsyncSceneObjectPool::CreatePool(row.address, row.inactiveSource, row.initial, 10);
        try {
            pool->GetObjectAsync(nullptr).GetResultBlocking(20);
            FAIL() << "the take must fail";
        } catch (const Engine::AssetOperationError& e) {
            EXPECT_NE(std::string(e.what()).find(row.errorPart), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.address), std::string::npos) << e.what();
        }
        // A failed wake-up leaves the pool awake but empty. Takes that do not wait must then
        // answer false frame after frame instead of throwing.
        EXPECT_FALSE(pool->IsSleeping());
        EXPECT_FALSE(pool->IsDoingAsyncJob());
        for (int i = 0; i < 3; ++i) {
            Ref<SceneObject> none;
            EXPECT_FALSE(pool->TryGetObject(nullptr, none));
            StepFrames(1);
        }
        EXPECT_EQ(IdleCount(pool), 0u);
        pool->DestroyAndRelease(false);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, SleepOrDestructionDuringPreparationLeavesNoOrphan) {
    struct Row {
        const char* name;
        bool templateArrives;  // the batch is under way when the pool goes
        bool destroy;
    };
    for (const Row& row : {Row{"sleep while the template loads", false, false},
                           Row{"sleep while the batch is made", true, false},
                           Row{"destruction while the template loads", false, true},
                           Row{"destruction while the batch is made", true, true}}) {
        SCOPED_TRACE(row.name);
        Assets::TestControls().SetHoldCompletions(true);
        Pool pool = VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, 3, 10);
        Ref<SceneObject> none;
        pool->TryGetObject(nullptr, none);
        if (row.templateArrives) {
            // The template arrives while holding stays on, so the batch of three is started but
            // its completions are kept back. The other rows leave even the template undelivered.
            Assets::TestControls().ReleaseHeld();
            StepFrames(2);
            ASSERT_TRUE(pool->SourceHandle().IsDone());
        }
        ASSERT_TRUE(pool->IsDoingAsyncJob());
        if (row.destroy) {
            pool->DestroyAndRelease(false);
        } else {
            pool->Sleep();
        }
        // The work that was cut short finishes only now, after the pool has gone to sleep or been
        // destroyed. Whatever arrives must be discarded, and the template's reference given back,
        // though nobody waits for it any more.
        Assets::TestControls().SetHoldCompletions(false);
        Assets::TestControls().ReleaseHeld();
        ASSERT_TRUE(StepUntil([&] { return !pool->IsDoingAsyncJob(); }, 10));
        StepFrames(2);
        EXPECT_EQ(LiveNamed("Spark"), 0u);
        EXPECT_EQ(LiveNamed("Pool_fx/spark"), 0u);
        EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
        EXPECT_EQ(pool->CurrentCount(), 3);
        pool->DestroyAndRelease(false);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, WakingAgainInTheFrameOfASleepThatCutWorkShortMakesInstances) {
    struct Row {
        const char* name;
        bool cutExpansion;  // else the wake-up's preparation is cut short
        std::function<void(const Pool&)> sleep;
    };
    const std::vector<Row> rows = {
        {"preparation, Sleep", false, [](const Pool& pool) { pool->Sleep(); }},
        {"preparation, sleep all", false, [](const Pool&) { GameCode::Core::GameCorePublicAccess::MakeAllUnusedPoolToSleep(); }},
        {"expansion, Sleep", true, [](const Pool& pool) { pool->Sleep(); }},
        {"expansion, sleep all", true, [](const Pool&) { GameCode::Core::GameCorePublicAccess::MakeAllUnusedPoolToSleep(); }},
    };
    WarmLifeManager();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // At its maximum: nothing but a wake-up can make instances for it.
        Pool pool = row.cutExpansion ? AwakePool(kSpark, false, 2, 2) : VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, 2, 2);
        Assets::TestControls().SetLatencyFrames(2);
        Ref<SceneObject> taken;
        if (row.cutExpansion) {
            pool->ExpandAssetAsync(1).Forget();
        } else {
            EXPECT_FALSE(pool->TryGetObject(nullptr, taken));
        }
        ASSERT_TRUE(pool->IsDoingAsyncJob());
        // Sleep is allowed although work is under way, since no instance is handed out. What is
        // still in flight belongs to the old wake-up and must not make the new one believe its
        // instances are coming.
        row.sleep(pool);
        ASSERT_TRUE(pool->IsSleeping());
        EXPECT_FALSE(pool->TryGetObject(nullptr, taken));  // wakes it again in the same frame
        // StepUntil asks its condition once more after it holds, so success inside the loop takes
        // two instances here. The sum below is right either way: it counts idle and handed-out
        // ones together.
        EXPECT_TRUE(StepUntil([&] { return pool->TryGetObject(nullptr, taken); }, 30));
        ASSERT_TRUE(StepUntil([&] { return !pool->IsDoingAsyncJob(); }, 30));
        EXPECT_EQ(IdleCount(pool) + pool->CurrentAliveCount(), static_cast<std::size_t>(pool->CurrentCount()));
        // The controls are shared by the rows; the next one builds its pool without delay.
        Assets::TestControls().SetLatencyFrames(0);
        pool->DestroyAndRelease(false);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, LifeManagerPassesOverAPoolThatIsPreparingOrExpanding) {
    struct Row {
        const char* name;
        bool awake;  // else the work is the wake-up's preparation
    };
    WarmLifeManager();
    for (const Row& row : {Row{"preparing", false}, Row{"expanding", true}}) {
        SCOPED_TRACE(row.name);
        Pool pool = row.awake ? AwakePool(kSpark, false, 1, 5) : VeltoAsyncSceneObjectPool::CreatePool(kSpark, false, 1, 5);
        Assets::TestControls().SetHoldCompletions(true);
        if (row.awake) {
            pool->ExpandAssetAsync(1).Forget();
        } else {
            pool->WakeUpAsync().Forget();
        }
        ASSERT_TRUE(pool->IsDoingAsyncJob());
        StepFrames(20, 0.5f);  // far past the idle time
        EXPECT_FALSE(pool->IsSleeping());
        Assets::TestControls().SetHoldCompletions(false);
        Assets::TestControls().ReleaseHeld();
        ASSERT_TRUE(StepUntil([&] { return !pool->IsDoingAsyncJob(); }, 10));
        // The time spent working does not renew the idle time. Ten seconds have passed, so the
        // pool sleeps within a few frames of the work's end.
        EXPECT_TRUE(StepUntil([&] { return pool->IsSleeping(); }, 3));  // idle all along
        pool->DestroyAndRelease(false);
    }
}

TEST_F(VeltoAsyncSceneObjectPoolTest, ADestroyedPoolDestroysOnlyItsOwnInstancesGivenBack) {
    Pool pool = AwakePool(kSpark, false, 1, 1);
    Pool other = AwakePool(kSmoke, false, 1, 1);
    const Ref<SceneObject> own = Take(pool);
    const Ref<SceneObject> othersInstance = Take(other);
    const Ref<SceneObject> stranger = &SceneObject::Create("Stranger");
    // Passing true leaves the handed-out instances alive, so own can still be given back below.
    pool->DestroyAndRelease(true);
    struct Row {
        const char* name;
        Ref<SceneObject> object;
        bool destroyed;
    };
    // A destroyed pool does not throw for a foreign object as a living one does; it leaves it
    // alone. Only an instance it made itself is destroyed, because nobody else would look after
    // it.
    for (const Row& row : {Row{"an object of no pool", stranger, false},
                           Row{"an instance of another pool", othersInstance, false},
                           Row{"its own instance", own, true}}) {
        SCOPED_TRACE(row.name);
        pool->ReturnObject(row.object);
        StepFrames(1);
        EXPECT_EQ(!row.object, row.destroyed);
    }
    EXPECT_EQ(other->CurrentAliveCount(), 1);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, ReleasedLifeManagerDestroysEveryPoolAndLinksOutliveNoPool) {
    VeltoAsyncSceneObjectPoolLifeManager& manager = WarmLifeManager();
    Pool tracked = AwakePool(kSpark, false, 1, 1);
    Pool other = AwakePool(kSmoke, false, 1, 1);
    Ref<SceneObject> out = Take(other);
    ASSERT_EQ(manager.AlivePools().size(), 2u);
    // Destroying the manager's object destroys the tracked pools by the end of the frame, and the
    // instances they had handed out by the end of the next.
    Engine::Destroy(manager.Owner());
    StepFrames(1);
    EXPECT_TRUE(tracked->IsDestroyed());
    EXPECT_TRUE(other->IsDestroyed());
    StepFrames(1);
    EXPECT_FALSE(out);

    // Without a life manager a pool is not tracked; once its last owner lets go, links read none.
    Pool untracked = AwakePool(kSpark, false, 1, 1);
    Ref<SceneObject> taken = Take(untracked);
    // Passing true keeps taken alive, so its link can be read after the pool is gone. The link
    // holds only a weak reference and does not keep the pool alive.
    untracked->DestroyAndRelease(true);
    untracked.reset();
    EXPECT_EQ(taken->GetComponent<VeltoAsyncSceneObjectPoolLink>()->belongToPool.lock(), nullptr);
}

TEST_F(VeltoAsyncSceneObjectPoolTest, ReturnAllTakesEveryInstanceBack) {
    Pool pool = AwakePool(kSpark, false, 3, 3);
    std::vector<Ref<SceneObject>> out = {Take(pool), Take(pool)};
    for (const Ref<SceneObject>& instance : out) instance->SetActive(true);
    pool->ReturnAllObject();
    EXPECT_EQ(pool->CurrentAliveCount(), 0);
    EXPECT_EQ(IdleCount(pool), 3u);
    for (const Ref<SceneObject>& instance : out) EXPECT_FALSE(instance->ActiveSelf());
}

// An instance switched off by ReturnAllObject runs game code that takes another instance (the
// list of handed-out instances grows past its capacity) or gives one back. What was handed out
// when the call began goes back; what was taken meanwhile stays handed out.
TEST_F(VeltoAsyncSceneObjectPoolTest, ReturnAllCopesWithInstancesTakenOrGivenBackByTheirCallbacks) {
    struct Row {
        const char* name;
        bool takes;
        int handedOutAfter;
    };
    for (const Row& row : {Row{"takes another", true, 1}, Row{"gives a sibling back", false, 0}}) {
        SCOPED_TRACE(row.name);
        // Five of six are handed out, which leaves one idle for the callback to take.
        Pool pool = AwakePool(kSpark, false, 6, 6);
        std::vector<Ref<SceneObject>> out;
        for (int i = 0; i < 5; ++i) out.push_back(Take(pool));
        for (const Ref<SceneObject>& instance : out) instance->SetActive(true);
        Ref<SceneObject> extra;
        // out[0] runs this while ReturnAllObject is still at work. The second row gives back
        // out[3], which the call also means to return; a second return would throw, so it has to
        // be passed over.
        out[0]->AddComponent<OnSwitchOff>().action = [&] {
            if (row.takes) {
                EXPECT_TRUE(pool->TryGetObject(nullptr, extra));
            } else {
                pool->ReturnObject(out[3]);
            }
        };
        pool->ReturnAllObject();
        EXPECT_EQ(pool->CurrentAliveCount(), row.handedOutAfter);
        // Taking another leaves 6 - 1 = 5 idle; giving back a sibling leaves all 6.
        EXPECT_EQ(IdleCount(pool), 6u - static_cast<std::size_t>(row.handedOutAfter));
        for (const Ref<SceneObject>& instance : out) {
            EXPECT_FALSE(instance->ActiveSelf());
            EXPECT_EQ(instance->GetTransform().Parent(), pool->Root().Get());
        }
        if (row.takes) {
            ASSERT_TRUE(extra);
            // extra is none of the five returned above, so it is not under the root: the call left
            // it with its taker.
            EXPECT_EQ(extra->GetTransform().Parent(), nullptr);
            pool->ReturnObject(extra);
            EXPECT_EQ(pool->CurrentAliveCount(), 0);
        }
        pool->DestroyAndRelease(false);
    }
}

}  // namespace
