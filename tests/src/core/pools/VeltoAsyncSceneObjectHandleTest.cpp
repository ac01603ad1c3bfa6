/*
 * Checks a handle that loads one template, makes one instance of it and gives both back on
 * release. The tests drive it through the asset system's test controls: completions are held,
 * delayed by frames or released at a chosen moment, so that a release, a reload or the loss of the
 * handle can fall between the start of a load and its end. The outcome is read from the handle's
 * state, its RequestLife() counter, the task from WaitForComplete(), the template's reference
 * count and the objects left in the scenes. A handle has to be released before it can load again.
 */
#include "src/core/pools/VeltoAsyncSceneObjectHandle.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "SceneObjectTemplateFixture.h"
#include "engine/assets/AssetOperationError.h"
#include "engine/assets/Assets.h"
#include "engine/core/Errors.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/ThreadInterrupted.h"

namespace {

using Engine::Assets;
using Engine::Ref;
using Engine::SceneObject;
using GameCode::Core::VeltoAsyncSceneObjectHandle;
using GameCode::Core::Testing::SceneObjectTemplateFixture;
using GameCode::Core::Testing::TemplateProbe;

const glm::vec3 kOrigin(0.0f);
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// Records each call of the load hook, so a test can tell a missing call from a repeated one.
class CountingHandle : public VeltoAsyncSceneObjectHandle {
public:
    using VeltoAsyncSceneObjectHandle::VeltoAsyncSceneObjectHandle;
    std::vector<Ref<SceneObject>> loaded;

protected:
    void OnAssetLoaded(Ref<SceneObject> instance) override { loaded.push_back(instance); }
};

class VeltoAsyncSceneObjectHandleTest : public SceneObjectTemplateFixture {
protected:
    /// Makes held completions of this frame arrive in the next one.
    static void ReleaseHeldAndStep() {
        Assets::TestControls().ReleaseHeld();
        StepFrames(1);
    }
};

// The rows below fill the five bools by position, so reordering them would swap expectations
// without a compile error.
struct Properties {
    bool isNull, isReady, isLoading, isReadyAndNotNull, hasInstance;
    std::optional<std::string> address;
};

void ExpectProperties(const VeltoAsyncSceneObjectHandle& handle, const Properties& want, const std::string& row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(handle.IsNull(), want.isNull);
    EXPECT_EQ(handle.IsReady(), want.isReady);
    EXPECT_EQ(handle.IsLoading(), want.isLoading);
    EXPECT_EQ(handle.IsReadyAndNotNull(), want.isReadyAndNotNull);
    EXPECT_EQ(static_cast<bool>(handle.Instance()), want.hasInstance);
    EXPECT_EQ(handle.Address(), want.address);
}

TEST_F(VeltoAsyncSceneObjectHandleTest, PropertiesFollowTheStates) {
    struct Row {
        const char* name;
        std::function<std::unique_ptr<VeltoAsyncSceneObjectHandle>()> make;
        Properties want;
    };
    // A null handle counts as both ready and loading until it is released, and its address reads
    // as an empty string; after a release both flags are false and there is no address at all. A
    // missing template ends as neither ready nor loading, yet not null, and keeps its address.
    const std::vector<Row> rows = {
        {"parameterless: the null handle",
         [] { return std::make_unique<VeltoAsyncSceneObjectHandle>(); },
         {true, true, true, false, false, std::string()}},
        {"empty address",
         [] { return std::make_unique<VeltoAsyncSceneObjectHandle>(std::string()); },
         {true, true, true, false, false, std::string()}},
        {"absent address",
         [] { return std::make_unique<VeltoAsyncSceneObjectHandle>(std::nullopt); },
         {true, true, true, false, false, std::string()}},
        {"released null handle",
         [] {
             auto handle = std::make_unique<VeltoAsyncSceneObjectHandle>();
             handle->DestroyAndRelease(false);
             return handle;
         },
         {true, false, false, false, false, std::nullopt}},
        {"loading while completions are held",
         [] {
             Assets::TestControls().SetHoldCompletions(true);
             return std::make_unique<VeltoAsyncSceneObjectHandle>(kSpark);
         },
         {false, false, true, false, false, std::string(kSpark)}},
        {"loaded", [] { return std::make_unique<VeltoAsyncSceneObjectHandle>(kSpark); },
         {false, true, false, true, true, std::string(kSpark)}},
        {"template missing: loading ended",
         [] { return std::make_unique<VeltoAsyncSceneObjectHandle>(kMissing); },
         {false, false, false, false, false, std::string(kMissing)}},
        {"released with the instance kept",
         [] {
             auto handle = std::make_unique<VeltoAsyncSceneObjectHandle>(kSpark);
             handle->DestroyAndRelease(false, false);
             return handle;
         },
         {true, false, false, false, false, std::nullopt}},
    };
    for (const Row& row : rows) {
        // The loading row leaves holding switched on. Without this reset the rows after it would
        // find their loads still pending.
        Assets::TestControls().Reset();
        std::unique_ptr<VeltoAsyncSceneObjectHandle> handle = row.make();
        ExpectProperties(*handle, row.want, row.name);
        handle->DestroyAndRelease(true);
    }
}

TEST_F(VeltoAsyncSceneObjectHandleTest, NullHandleIsReadyAtOnceAndRefusesReloadUntilReleased) {
    VeltoAsyncSceneObjectHandle handle;
    Engine::Task<Ref<SceneObject>> wait = handle.WaitForComplete();
    EXPECT_EQ(wait.Status(), Engine::TaskStatus::Succeeded);
    EXPECT_FALSE(wait.GetResultBlocking(0));
    try {
        // The null handle has loaded nothing, but it still counts as occupied: the call is refused
        // and the life counter stays at 0. The release then moves it to 1 and the empty load to 2.
        handle.LoadAndInstantiate(kSpark);
        FAIL() << "a reload of a null handle must be refused";
    } catch (const Engine::InvalidOperation& e) {
        EXPECT_STREQ(e.what(), VeltoAsyncSceneObjectHandle::kReloadWhileLoadedError);
    }
    EXPECT_EQ(handle.RequestLife(), 0);
    EXPECT_EQ(handle.Address(), std::string());

    handle.DestroyAndRelease(false);
    EXPECT_EQ(handle.RequestLife(), 1);
    handle.LoadAndInstantiate("");
    EXPECT_EQ(handle.RequestLife(), 2);  // an empty address still counts as a load start
    EXPECT_TRUE(handle.IsNull());
    EXPECT_TRUE(handle.IsReady());
}

TEST_F(VeltoAsyncSceneObjectHandleTest, StoredPoseIsLocalUnderAParentAndWorldWithout) {
    SceneObject& parent = SceneObject::Create("Parent");
    // Offset and turned, so a local and a world reading of the same pose cannot agree: local (1,
    // 2, 3) under this parent is about (13, 2, -1) in the world.
    parent.GetTransform().SetPositionAndRotation({10, 0, 0}, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    const glm::vec3 position(1, 2, 3);
    const glm::quat rotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
    struct Row {
        const char* name;
        Engine::Transform* parent;
    };
    for (const Row& row : {Row{"under a parent", &parent.GetTransform()}, Row{"without a parent", nullptr}}) {
        SCOPED_TRACE(row.name);
        CountingHandle handle(kSpark, row.parent, position, rotation);
        ASSERT_TRUE(StepUntil([&] { return handle.IsReady(); }));
        Engine::Transform& made = handle.Instance()->GetTransform();
        EXPECT_EQ(made.Parent(), row.parent);
        const glm::vec3 got = row.parent ? made.LocalPosition() : made.Position();
        const glm::quat gotRotation = row.parent ? made.LocalRotation() : made.Rotation();
        EXPECT_NEAR(glm::distance(got, position), 0.0f, 1e-5f);
        // A quaternion and its negative describe the same rotation, so the dot product may be 1 or
        // -1.
        EXPECT_NEAR(std::abs(glm::dot(gotRotation, rotation)), 1.0f, 1e-5f);
        // Made inside the constructor: the hook comes once the whole object exists.
        ASSERT_TRUE(StepUntil([&] { return !handle.loaded.empty(); }, 2));
        // One more frame gives a second, unwanted hook call the chance to show up before the count
        // is checked.
        StepFrames(1);
        ASSERT_EQ(handle.loaded.size(), 1u);
        EXPECT_EQ(handle.loaded[0], handle.Instance());
        handle.DestroyAndRelease(true);
    }
}

TEST_F(VeltoAsyncSceneObjectHandleTest, TheHookOfAnInstanceMadeInTheConstructorRunsBeforeTheWaitFinishes) {
    CountingHandle handle(kSpark);
    ASSERT_TRUE(handle.IsReadyAndNotNull()) << "content at hand: made inside the constructor";
    ASSERT_TRUE(handle.loaded.empty());
    // Asking for the wait runs the hook that the constructor had put off, so code that awaits the
    // task can rely on OnAssetLoaded having run. The frames stepped afterwards reach the deferred
    // call, which must see that its work is done.
    Engine::Task<Ref<SceneObject>> wait = handle.WaitForComplete();
    ASSERT_EQ(wait.Status(), Engine::TaskStatus::Succeeded);
    ASSERT_EQ(handle.loaded.size(), 1u);
    EXPECT_EQ(handle.loaded[0], wait.GetResultBlocking(0));
    StepFrames(2);
    EXPECT_EQ(handle.loaded.size(), 1u) << "the deferred call does not come again";
    handle.DestroyAndRelease(true);
}

TEST_F(VeltoAsyncSceneObjectHandleTest, ParentDestroyedBeforeTheTemplateArrivesCountsAsNone) {
    Assets::TestControls().SetHoldCompletions(true);
    SceneObject& parent = SceneObject::Create("Parent");
    parent.GetTransform().SetPosition({10, 0, 0});
    const glm::vec3 position(1, 2, 3);
    VeltoAsyncSceneObjectHandle handle(kSpark, &parent.GetTransform(), position, kIdentity);
    // The handle still waits for the template when its parent goes. The instance must then be
    // placed as if no parent had been given, at (1, 2, 3) in the world; the lost parent's offset
    // would have made it (11, 2, 3).
    Engine::DestroyImmediate(parent);
    Assets::TestControls().SetHoldCompletions(false);
    Assets::TestControls().ReleaseHeld();
    ASSERT_TRUE(StepUntil([&] { return handle.IsReadyAndNotNull(); }, 10));
    EXPECT_EQ(handle.Instance()->GetTransform().Parent(), nullptr);
    EXPECT_NEAR(glm::distance(handle.Instance()->GetTransform().Position(), position), 0.0f, 1e-5f);
    handle.DestroyAndRelease(true);
}

TEST_F(VeltoAsyncSceneObjectHandleTest, ReleaseDuringAWaitInterruptsItAndCancelsTheInstantiation) {
    Assets::TestControls().SetHoldCompletions(true);
    CountingHandle handle(kSpark);
    ReleaseHeldAndStep();  // the template arrives; the instantiation is started and held
    ASSERT_TRUE(handle.IsLoading());
    Engine::Task<Ref<SceneObject>> wait = handle.WaitForComplete();
    EXPECT_EQ(wait.Status(), Engine::TaskStatus::Pending);

    handle.DestroyAndRelease(false);
    EXPECT_EQ(wait.Status(), Engine::TaskStatus::Pending);  // fails at its next frame, not now
    StepFrames(1);
    EXPECT_EQ(wait.Status(), Engine::TaskStatus::Faulted);
    EXPECT_THROW(wait.GetResultBlocking(0), Engine::ThreadInterrupted);

    // The instantiation cancelled above now gets its completion. It must leave no object behind,
    // call no hook and hold no reference to the template.
    ReleaseHeldAndStep();
    EXPECT_EQ(LiveNamed("Spark"), 0u);
    EXPECT_TRUE(handle.loaded.empty());
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
}

TEST_F(VeltoAsyncSceneObjectHandleTest, ReloadIgnoresTheFirstLoadsLateCompletion) {
    Assets::TestControls().SetHoldCompletions(true);
    CountingHandle handle(kSpark);
    Engine::Task<Ref<SceneObject>> wait = handle.WaitForComplete();
    handle.DestroyAndRelease(false);
    handle.LoadAndInstantiate(kSmoke);
    // The constructor's load counts as 1, the release as 2 and this second load as 3. The wait was
    // begun in the first life, so it is interrupted instead of receiving Smoke.
    EXPECT_EQ(handle.RequestLife(), 3);
    EXPECT_THROW(wait.GetResultBlocking(2), Engine::ThreadInterrupted);

    Assets::TestControls().SetHoldCompletions(false);
    // Both completions can arrive now, Spark's stale one and Smoke's. Only Smoke may produce an
    // instance and a hook call.
    ReleaseHeldAndStep();
    ASSERT_TRUE(StepUntil([&] { return handle.IsReady(); }));
    EXPECT_EQ(handle.Instance()->Name(), "Smoke");
    EXPECT_EQ(LiveNamed("Spark"), 0u);
    EXPECT_EQ(handle.loaded.size(), 1u);
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
    EXPECT_EQ(Assets::ReferenceCount(kSmoke), 1);
    handle.DestroyAndRelease(false);
}

TEST_F(VeltoAsyncSceneObjectHandleTest, ReleaseDestroysOrKeepsTheInstanceAndReleasesTheTemplateOnce) {
    struct Row {
        const char* name;
        bool isQuitEditor, destroy;
        bool aliveAtOnce, aliveAfterFrame;
    };
    // With isQuitEditor the instance is gone when the call returns; without it, the object stays
    // valid until the frame ends. In all three rows the template's reference falls from 1 to 0 at
    // once, even where the instance is kept.
    for (const Row& row : {Row{"at the end of the frame", false, true, true, false},
                           Row{"at once", true, true, false, false},
                           Row{"kept in the scene", false, false, true, true}}) {
        SCOPED_TRACE(row.name);
        VeltoAsyncSceneObjectHandle handle(kSpark);
        // Keeps a reference of its own: the handle forgets its instance on release, while this one
        // still tells whether the object lives.
        Ref<SceneObject> instance = handle.Instance();
        ASSERT_TRUE(instance);
        EXPECT_EQ(Assets::ReferenceCount(kSpark), 1);
        handle.DestroyAndRelease(row.isQuitEditor, row.destroy);
        EXPECT_EQ(static_cast<bool>(instance), row.aliveAtOnce);
        EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);
        const std::int32_t life = handle.RequestLife();
        handle.DestroyAndRelease(row.isQuitEditor, row.destroy);  // a second release does nothing
        EXPECT_EQ(handle.RequestLife(), life);
        StepFrames(1);
        EXPECT_EQ(static_cast<bool>(instance), row.aliveAfterFrame);
        // A kept instance belongs to nobody after the release, so the test removes it.
        if (instance) Engine::DestroyImmediate(*instance);
    }
}

TEST_F(VeltoAsyncSceneObjectHandleTest, FailedTemplateEndsLoadingAndTheWaitFailsClearly) {
    struct Row {
        const char* name;
        const char* address;
        const char* errorPart;
    };
    // The first row fails when the template is loaded, the second loads it and fails when making
    // the instance. Both must end the same way for the caller, apart from the message.
    for (const Row& row : {Row{"missing from the catalogue", kMissing, "could not be loaded"},
                           Row{"unknown component", kBroken, "could not be instantiated"}}) {
        SCOPED_TRACE(row.name);
        Assets::TestControls().SetLatencyFrames(1);
        CountingHandle handle(row.address);
        Engine::Task<Ref<SceneObject>> wait = handle.WaitForComplete();
        ASSERT_TRUE(StepUntil([&] { return wait.Status() != Engine::TaskStatus::Pending; }, 10));
        try {
            wait.GetResultBlocking(0);
            FAIL() << "the wait must fail";
        } catch (const Engine::AssetOperationError& e) {
            EXPECT_NE(std::string(e.what()).find(row.errorPart), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.address), std::string::npos) << e.what();
        }
        EXPECT_FALSE(handle.IsLoading());
        EXPECT_FALSE(handle.IsReady());
        EXPECT_TRUE(handle.LoadError().has_value());
        EXPECT_TRUE(handle.loaded.empty());
        // A failed load still occupies the handle; only the release clears LoadError() and lets
        // the next load start.
        EXPECT_THROW(handle.LoadAndInstantiate(kSpark), Engine::InvalidOperation);
        handle.DestroyAndRelease(false);
        EXPECT_FALSE(handle.LoadError().has_value());
        handle.LoadAndInstantiate(kSpark);  // a release makes it usable again
        EXPECT_TRUE(StepUntil([&] { return handle.IsReadyAndNotNull(); }, 10));
        handle.DestroyAndRelease(true);
    }
}

TEST_F(VeltoAsyncSceneObjectHandleTest, SyncVersionKeepsTheWorldPoseAndReleasesLikeTheAsyncOne) {
    Assets::TestControls().SetLatencyFrames(3);  // blocking waits do not wait for frames
    SceneObject& parent = SceneObject::Create("Parent");
    parent.GetTransform().SetPosition({10, 0, 0});
    const glm::vec3 position(1, 2, 3);
    auto handle = VeltoAsyncSceneObjectHandle::CreateSyncVersion(kSpark, &parent.GetTransform(), position, kIdentity);
    ASSERT_TRUE(handle->IsReadyAndNotNull());
    EXPECT_EQ(handle->RequestLife(), 1);
    Ref<SceneObject> instance = handle->Instance();
    EXPECT_EQ(instance->GetTransform().Parent(), &parent.GetTransform());
    // The synchronous version reads the position as a world position even under a parent, unlike
    // the constructor: the instance is at (1, 2, 3), thus at local (-9, 2, 3). A local reading
    // would put it at (11, 2, 3).
    EXPECT_NEAR(glm::distance(instance->GetTransform().Position(), position), 0.0f, 1e-5f);
    EXPECT_THROW(handle->LoadAndInstantiate(kSpark), Engine::InvalidOperation);
    handle->DestroyAndRelease(true);
    EXPECT_FALSE(instance);
    EXPECT_EQ(Assets::ReferenceCount(kSpark), 0);

    auto null = VeltoAsyncSceneObjectHandle::CreateSyncVersion("", nullptr, kOrigin, kIdentity);
    EXPECT_TRUE(null->IsNull());
    EXPECT_TRUE(null->IsReady());
    // A failed synchronous load does not throw here; the caller has to look at LoadError().
    auto missing = VeltoAsyncSceneObjectHandle::CreateSyncVersion(kMissing, nullptr, kOrigin, kIdentity);
    EXPECT_FALSE(missing->IsLoading());
    EXPECT_TRUE(missing->LoadError().has_value());
}

TEST_F(VeltoAsyncSceneObjectHandleTest, HandleGoneDuringAWaitInterruptsItAndIsNeverCalledBack) {
    Assets::TestControls().SetHoldCompletions(true);
    auto handle = std::make_unique<CountingHandle>(kSpark);
    Engine::Task<Ref<SceneObject>> wait = handle->WaitForComplete();
    handle.reset();  // the owner drops it without a release: nothing is released for it
    // The load's completion arrives after the handle is destroyed, so nothing may call into it;
    // the pending wait still has to end, with an interruption.
    Assets::TestControls().SetHoldCompletions(false);
    ReleaseHeldAndStep();
    EXPECT_THROW(wait.GetResultBlocking(2), Engine::ThreadInterrupted);
}

}  // namespace
