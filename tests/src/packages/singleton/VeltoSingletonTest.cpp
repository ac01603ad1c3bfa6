/*
 * Drives services through warm-up, ticking, failure and destruction, and checks the state at
 * chosen frames. A warm-up makes an object, waits for the creation hook, registers the instance
 * and then runs InitAsync; ticks begin once that has finished. Probe steers and records these
 * steps through statics, Registered() looks at the registration from outside, and StepFrames moves
 * time on between checks. Tests use different Probe tags, because registrations and role refusals
 * belong to a type. The last test repeats the lookup across a library loaded at run time.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"
#include "engine/tasks/TaskWaits.h"
#include "src/packages/singleton/VeltoSingleton.h"
#include "tests/src/packages/singleton/SharedService.h"
#include "tests/support/EngineFixture.h"

namespace VorirUvazu::Singleton {
namespace {

using Engine::FrameLoop;
using Engine::Task;
using Engine::TaskStatus;
using Engine::Time;

// A service whose behaviour each test sets through these statics, and which records what the
// framework did to it.
template <int Tag>
class Probe : public VeltoSingleton<Probe<Tag>> {
public:
    // Each Tag makes a separate type with its own copy of these statics and its own registration,
    // so a test that picks an unused tag starts without another test's instance.
    static inline bool clientOnly = false;
    static inline bool serverOnly = false;
    static inline int initFrames = 0;  // frames InitAsync waits
    static inline bool initThrows = false;
    static inline bool hookThrows = false;
    static inline bool hookThrowsAfterWait = false;  // throw once the default hook's wait is over
    // Instance the hook returns in place of the new object; null keeps the new object.
    static inline Probe* hookResult = nullptr;
    static inline int inits = 0, releases = 0, ticks = 0, lateTicks = 0;
    // Stays -1 until InitAsync gets past its waits without throwing.
    static inline std::int64_t readyFrame = -1;
    static inline float lastTickDt = 0.0f, lastLateTickDt = 0.0f;

    // The statics outlive a test, so this comes before a test sets its own flags and warms up. It
    // leaves a registered instance as it is.
    static void ResetProbe() {
        clientOnly = serverOnly = initThrows = hookThrows = hookThrowsAfterWait = false;
        initFrames = 0;
        hookResult = nullptr;
        inits = releases = ticks = lateTicks = 0;
        readyFrame = -1;
        lastTickDt = lastLateTickDt = 0.0f;
    }

    bool IsClientOnly() const override { return clientOnly; }
    bool IsServerOnly() const override { return serverOnly; }

protected:
    // The base hook waits until the next frame, so a throw before the co_await fails the warm-up
    // at once, while one after it leaves a frame in which a second call can join. Both reach the
    // caller through the task.
    Task<Probe*> CheckAndExecuteSpecialCreation() override {
        if (hookThrows && !hookThrowsAfterWait) throw std::runtime_error("hook failed");
        co_await VeltoSingleton<Probe>::CheckAndExecuteSpecialCreation();
        if (hookThrows) throw std::runtime_error("hook failed");
        co_return hookResult;
    }
    void SingletonTick(float dt) override {
        lastTickDt = dt;
        ++ticks;
    }
    void SingletonLateTick(float dt) override {
        lastLateTickDt = dt;
        ++lateTicks;
    }
    void InitSyncInEditor() override {}
    // inits counts starts, including those that go on to throw, while readyFrame is written only
    // when set-up succeeds.
    Task<void> InitAsync() override {
        ++inits;
        for (int i = 0; i < initFrames; ++i) co_await Engine::NextFrame();
        if (initThrows) throw std::runtime_error("init failed");
        readyFrame = Time::FrameCount();
    }
    // The releases in these tests come from destroyed objects or failed set-ups, not from the
    // application quitting, so the flag has to be false.
    void ReleaseMemory(bool quitting) override {
        EXPECT_FALSE(quitting);
        ++releases;
    }
};

// Looks at the registration without starting a warm-up, which lets a test tell "not registered
// yet" from "registered but not ready".
template <int Tag>
Probe<Tag>* Registered() {
    Probe<Tag>* found = nullptr;
    Probe<Tag>::TryGetSingleton(found);
    return found;
}

// Calls Warmup from inside an update callback, as services usually are.
class WarmupCaller : public Engine::Component {
public:
    std::function<void()> action;
    void Update() override {
        // The exchange empties action before calling it, so the callback runs once although Update
        // comes round again in later frames.
        if (action) std::exchange(action, nullptr)();
    }
};

// AsServer is a static setting shared by the services. It is put back to client on both sides of a
// test, so that a role chosen by one test does not decide the outcome of the next.
class VeltoSingletonTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        VeltoSingletonSettings::AsServer = false;
    }
    void TearDown() override {
        VeltoSingletonSettings::AsServer = false;
        EngineFixture::TearDown();
    }
};

TEST_F(VeltoSingletonTest, WarmupFromAnUpdateCompletesNextFrameAndTicksOnlyWhenReady) {
    using P = Probe<1>;
    P::ResetProbe();
    // Adds two frames to the hook's one: started in frame 1, registered in frame 2, InitAsync
    // resumes in frames 3 and 4, which gives the readyFrame of 4 expected below.
    P::initFrames = 2;
    Task<P*> warmup;
    auto& caller = Engine::SceneObject::Create("caller").AddComponent<WarmupCaller>();
    // Captures locals by reference, which holds because the action runs inside the StepFrames call
    // that follows.
    caller.action = [&] { warmup = P::Warmup(); };
    StepFrames(1);  // frame 1: the warm-up starts in an update callback
    EXPECT_EQ(warmup.Status(), TaskStatus::Pending);
    EXPECT_EQ(Registered<1>(), nullptr) << "not registered while the hook waits";

    StepFrames(1);  // frame 2: the hook's wait ends, the instance is registered, InitAsync starts
    P* instance = Registered<1>();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->Owner().Name(), "[Probe]");
    EXPECT_TRUE(instance->Owner().HiddenFromHierarchy());
    EXPECT_TRUE(instance->Owner().SurvivesSceneLoad());
    // Registration alone does not start the ticks; InitAsync is still waiting here.
    EXPECT_EQ(P::ticks, 0);

    // A warm-up while InitAsync runs completes at once with the not yet ready instance.
    Task<P*> again = P::Warmup();
    EXPECT_EQ(again.Status(), TaskStatus::Succeeded);
    EXPECT_EQ(again.GetResultBlocking(), instance);

    // Runs frames 3, 4 and 5.
    StepFrames(3);
    EXPECT_EQ(warmup.Status(), TaskStatus::Succeeded);
    EXPECT_EQ(P::readyFrame, 4);
    EXPECT_EQ(P::inits, 1);
    // Readiness came in frame 4's update continuations, before its component updates: frames 4
    // and 5 tick, in both phases.
    EXPECT_EQ(P::ticks, 2);
    EXPECT_EQ(P::lateTicks, 2);

    // Both ticks carry the frame's delta time.
    StepFrames(1, 0.25f);
    // The values 0.25 and 0.125 are exact in binary, so plain equality works for floats here.
    EXPECT_EQ(P::lastTickDt, 0.25f);
    EXPECT_EQ(P::lastLateTickDt, 0.25f);
    StepFrames(1, 0.125f);
    EXPECT_EQ(P::lastTickDt, 0.125f);
    EXPECT_EQ(P::lastLateTickDt, 0.125f);
}

TEST_F(VeltoSingletonTest, RoleGateTable) {
    struct Case {
        const char* name;
        bool clientOnly, serverOnly, asServer, refused;
    };
    const Case cases[] = {
        {"plain on client", false, false, false, false},
        {"plain on server", false, false, true, false},
        {"client-only on client", true, false, false, false},
        {"client-only on server", true, false, true, true},
        {"server-only on server", false, true, true, false},
        {"server-only on client", false, true, false, true},
        {"both flags on server: client-only refuses it", true, true, true, true},
        {"both flags on client: server-only refuses it", true, true, false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal lasts for the process, so each row needs a type of its own.
        auto run = [&]<int Tag>(std::integral_constant<int, Tag>) {
            using P = Probe<100 + Tag>;
            P::ResetProbe();
            P::clientOnly = c.clientOnly;
            P::serverOnly = c.serverOnly;
            VeltoSingletonSettings::AsServer = c.asServer;
            // The blocking call carries the warm-up through the hook's wait by itself, with no
            // StepFrames before it.
            P* result = P::Warmup().GetResultBlocking(10);
            StepFrames(1);
            P* found = nullptr;
            EXPECT_EQ(P::TryGetSingleton(found), !c.refused);
            EXPECT_EQ(result == nullptr, c.refused);
            // A refused type does not get as far as InitAsync.
            EXPECT_EQ(P::inits, c.refused ? 0 : 1);
            if (c.refused) {
                EXPECT_EQ(P::Warmup().GetResultBlocking(10), nullptr) << "refused again on every call";
                StepFrames(1);
                EXPECT_EQ(P::releases, 0);
                EXPECT_EQ(Engine::SceneObject::Find("[Probe]"), nullptr) << "refused objects are destroyed";
            }
        };
        // A tag has to be a compile-time constant while index is a run-time value, so each row
        // gets its own case, and a new row needs a new one. The added 100 gives tags 100 to 107,
        // clear of those used by the other tests.
        switch (index++) {
            case 0: run(std::integral_constant<int, 0>{}); break;
            case 1: run(std::integral_constant<int, 1>{}); break;
            case 2: run(std::integral_constant<int, 2>{}); break;
            case 3: run(std::integral_constant<int, 3>{}); break;
            case 4: run(std::integral_constant<int, 4>{}); break;
            case 5: run(std::integral_constant<int, 5>{}); break;
            case 6: run(std::integral_constant<int, 6>{}); break;
            case 7: run(std::integral_constant<int, 7>{}); break;
        }
        // Objects of all the tags carry the name "[Probe]". Without this reset, an accepted row's
        // object would still be found by name when a later refused row expects none.
        FrameLoop::ResetWorld();
    }
}

TEST_F(VeltoSingletonTest, HookReturningAnotherInstanceReplacesTheNewObject) {
    using P = Probe<2>;
    P::ResetProbe();
    Engine::SceneObject& own = Engine::SceneObject::Create("own object");
    P::hookResult = &own.AddComponent<P>();  // a stray component of P until the hook hands it in
    P* result = P::Warmup().GetResultBlocking(10);
    // One frame later the discarded object is gone and the instance that was handed in has ticked.
    StepFrames(1);
    EXPECT_EQ(result, P::hookResult);
    EXPECT_EQ(Registered<2>(), P::hookResult);
    EXPECT_EQ(P::releases, 0) << "the discarded new object goes without ReleaseMemory";
    // An object that was handed in is kept across scene loads like one made by the warm-up, but
    // its place in the hierarchy stays visible.
    EXPECT_FALSE(own.HiddenFromHierarchy());
    EXPECT_TRUE(own.SurvivesSceneLoad());
    EXPECT_EQ(Engine::SceneObject::Find("[Probe]"), nullptr);
    EXPECT_GT(P::ticks, 0);
}

TEST_F(VeltoSingletonTest, FailuresOfTheHookAndOfInitAsync) {
    {
        using P = Probe<3>;
        P::ResetProbe();
        P::hookThrows = true;
        EXPECT_THROW(P::Warmup().GetResultBlocking(10), std::runtime_error);
        EXPECT_EQ(Registered<3>(), nullptr);
        Engine::SceneObject* left = Engine::SceneObject::Find("[Probe]");
        ASSERT_NE(left, nullptr) << "the new object remains";
        // Hiding the object and keeping it across scene loads come after the hook, so a hook that
        // throws leaves both undone.
        EXPECT_FALSE(left->HiddenFromHierarchy());
        EXPECT_FALSE(left->SurvivesSceneLoad());
        // Removes the leftover object, since the next block searches for the same name and expects
        // null.
        FrameLoop::ResetWorld();
    }
    {
        // A failed set-up is not handed out as a started service: it is released and
        // unregistered, and the next warm-up starts afresh.
        using P = Probe<4>;
        P::ResetProbe();
        P::initThrows = true;
        // One frame of waiting opens a gap between registration and failure, in which the instance
        // can be looked up and shared by another warm-up.
        P::initFrames = 1;
        Task<P*> warmup = P::Warmup();
        StepFrames(1);  // the hook's wait ends, InitAsync runs
        P* failing = Registered<4>();
        ASSERT_NE(failing, nullptr) << "registered while InitAsync runs";
        EXPECT_EQ(P::Warmup().GetResultBlocking(1), failing) << "a warm-up meanwhile shares the instance";
        EXPECT_THROW(warmup.GetResultBlocking(10), std::runtime_error);
        EXPECT_EQ(Registered<4>(), nullptr);
        EXPECT_EQ(P::releases, 1);
        StepFrames(3);
        EXPECT_EQ(P::ticks, 0);
        EXPECT_EQ(P::releases, 1) << "the destroyed object is not released twice";
        EXPECT_EQ(Engine::SceneObject::Find("[Probe]"), nullptr);

        P::initThrows = false;
        P* fresh = P::Warmup().GetResultBlocking(10);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Registered<4>(), fresh);
        // One start that failed and one that succeeded.
        EXPECT_EQ(P::inits, 2);
        StepFrames(1);
        EXPECT_GT(P::ticks, 0);
    }
    {
        // The same for an instance that the hook handed in; its own object stays.
        using P = Probe<10>;
        P::ResetProbe();
        Engine::SceneObject& own = Engine::SceneObject::Create("own object");
        // AddComponent alone does not register the component; the warm-up does that once the hook
        // has returned it.
        P::hookResult = &own.AddComponent<P>();
        P::initThrows = true;
        EXPECT_THROW(P::Warmup().GetResultBlocking(10), std::runtime_error);
        StepFrames(1);
        EXPECT_EQ(Registered<10>(), nullptr);
        EXPECT_EQ(P::releases, 1);
        EXPECT_EQ(Engine::SceneObject::Find("own object"), &own);
        Engine::Destroy(own);
        StepFrames(1);
        EXPECT_EQ(P::releases, 1) << "an unregistered instance is not released again";
    }
}

TEST_F(VeltoSingletonTest, OverlappingWarmupsShareOneCreation) {
    using P = Probe<5>;
    P::ResetProbe();
    Task<P*> first = P::Warmup();
    Task<P*> second = P::Warmup();  // the first is waiting for the hook
    P* a = first.GetResultBlocking(10);
    P* b = second.GetResultBlocking(10);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(P::inits, 1);
    // A second creation would show up here as another live object, even if both calls returned the
    // same pointer.
    EXPECT_EQ(Engine::SceneObject::LiveCount(), 1u);

    // The hook fails after its wait, while a second call waits for the first one's result:
    // both calls see the one failure, and only one object was made.
    using F = Probe<6>;
    F::ResetProbe();
    F::hookThrows = true;
    // A throw before the wait would fail the third warm-up at once, and the fourth would then have
    // nothing to overlap with.
    F::hookThrowsAfterWait = true;
    Task<F*> third = F::Warmup();
    Task<F*> fourth = F::Warmup();
    EXPECT_EQ(third.Status(), TaskStatus::Pending);
    EXPECT_EQ(fourth.Status(), TaskStatus::Pending) << "the second call really overlaps the first";
    StepFrames(1);
    EXPECT_EQ(third.Status(), TaskStatus::Faulted);
    EXPECT_THROW(third.GetResultBlocking(1), std::runtime_error);
    EXPECT_THROW(fourth.GetResultBlocking(2), std::runtime_error);
    EXPECT_EQ(Engine::SceneObject::LiveCount(), 2u) << "one object per type: the first pair's and the failed one";
    EXPECT_EQ(Registered<6>(), nullptr);
    EXPECT_EQ(F::inits, 0);
}

TEST_F(VeltoSingletonTest, DestroyReleasesOnceAndAFreshWarmupBuildsANewInstance) {
    using P = Probe<7>;
    P::ResetProbe();
    P* first = P::Warmup().GetResultBlocking(10);
    // The id is copied now because first must not be read after the destroy. Comparing pointers
    // instead would prove little, as a new object may get the old address.
    const std::int32_t firstId = first->Owner().InstanceId();
    Engine::Destroy(first->Owner());
    StepFrames(1);
    EXPECT_EQ(P::releases, 1);
    EXPECT_EQ(Registered<7>(), nullptr);
    P* second = P::Warmup().GetResultBlocking(10);
    EXPECT_NE(second->Owner().InstanceId(), firstId);
    EXPECT_EQ(second->Owner().Name(), "[Probe]");
    EXPECT_EQ(P::inits, 2);
}

TEST_F(VeltoSingletonTest, StrayComponentGoingAwayLeavesTheLiveInstance) {
    using P = Probe<8>;
    P::ResetProbe();
    P* live = P::Warmup().GetResultBlocking(10);
    Engine::SceneObject& stray = Engine::SceneObject::Create("stray");
    // Has the service's type but is not the registered instance. Teardown has to compare instances
    // and not just types, or destroying this one would release and unregister the live service.
    stray.AddComponent<P>();
    Engine::Destroy(stray);
    StepFrames(1);
    EXPECT_EQ(Registered<8>(), live);
    EXPECT_EQ(P::releases, 0);
}

TEST_F(VeltoSingletonTest, SceneLoadDuringTheHookWaitFailsTheWarmup) {
    using P = Probe<9>;
    P::ResetProbe();
    Task<P*> warmup = P::Warmup();
    // The new object gets its protection against scene loads only after the hook, so a Single load
    // during the wait still takes it away.
    Engine::SceneManager::LoadScene("level", Engine::LoadSceneMode::Single);  // destroys the new object
    EXPECT_THROW(warmup.GetResultBlocking(10), Engine::InvalidOperation);
    EXPECT_EQ(P::inits, 0);
    EXPECT_EQ(P::releases, 0);
    EXPECT_EQ(Registered<9>(), nullptr);
    EXPECT_NE(P::Warmup().GetResultBlocking(10), nullptr) << "a later warm-up starts afresh";
}

TEST_F(VeltoSingletonTest, ModuleLibrarySeesTheProcessInstance) {
    // RTLD_NOW resolves the module's symbols here, so a missing one shows up as a null handle and
    // not later in the middle of a call. RTLD_LOCAL keeps its symbols out of the lookup for
    // libraries loaded afterwards.
    void* module = ::dlopen(SINGLETON_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // The module exports both functions as extern "C", so dlsym finds them by their plain names.
    // It knows nothing of types: the casts have to match the module's signatures by hand.
    auto warmup = reinterpret_cast<void (*)()>(::dlsym(module, "ModuleWarmupSharedService"));
    auto find = reinterpret_cast<void* (*)()>(::dlsym(module, "ModuleFindSharedService"));
    ASSERT_NE(warmup, nullptr);
    ASSERT_NE(find, nullptr);

    warmup();
    // The module drops its task with Forget(), so there is no result to block on and the frames
    // are stepped by hand.
    StepFrames(3);
    Testing::SharedService* here = nullptr;
    ASSERT_TRUE(Testing::SharedService::TryGetSingleton(here));
    EXPECT_EQ(find(), here);
    EXPECT_EQ(Testing::SharedService::Warmup().GetResultBlocking(1), here);
    // The service was started by code in the module, so it is destroyed while the module is still
    // loaded. Closing the library first could leave an object whose functions are no longer
    // mapped.
    Engine::DestroyImmediate(here->Owner());
    EXPECT_EQ(find(), nullptr);
    // Gives work still queued for the next frame a chance to run before the module is closed.
    StepFrames(1);
    ::dlclose(module);
}

}  // namespace
}  // namespace VorirUvazu::Singleton
