/*
 * SetUp builds the engine world, blocks until the module's singletons are warm and only then
 * stores sync and ui, so test bodies can use both without lookups of their own. Make() supplies
 * the transforms that follow or are followed. FakeTarget and CountingReceiver stand at the two
 * ends of a follow: one lets a test end it at will, the other shows whether its end was reported.
 */
#pragma once
// A clean world with the following module warmed up, and small test doubles for targets and
// end receivers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/LogCapture.h"
#include "engine/core/SceneObject.h"
#include "engine/jobs/JobScheduler.h"
#include "src/packages/transform_sync/IStopFollowCallbackReceiver.h"
#include "src/packages/transform_sync/ITransformTarget.h"
#include "src/packages/transform_sync/TransformSyncManager.h"
#include "src/packages/transform_sync/UIObjectFollowingSystem.h"
#include "src/packages/transform_sync/VeltoTransformSyncAccess.h"
#include "tests/support/EngineFixture.h"

namespace VorirUvazu::TransformSync::Testing {

// Leaves room for float rounding when poses pass through rotated and scaled parents; positions are
// compared axis by axis.
inline constexpr float kTolerance = 1e-3f;

/// A target whose validity the test decides.
class FakeTarget : public ITransformTarget {
public:
    FakeTarget(Engine::Transform* followed, std::int32_t hashCode) : transform(followed), hash(hashCode) {}
    // Both conditions must hold, so a hash that differs from the target's own ends validity just
    // as valid = false does.
    bool IsValid(std::int32_t hashCode) override { return valid && hashCode == hash; }
    std::int32_t GetTargetHashCode() override { return hash; }
    Engine::Ref<Engine::Transform> GetTransform() override { return transform; }

    Engine::Ref<Engine::Transform> transform;
    std::int32_t hash;
    bool valid = true;
};

/// Counts its calls and runs an optional action (which may throw or stop other follows).
class CountingReceiver : public IStopFollowCallbackReceiver {
public:
    void OnTransformFollowEnd() override {
        // Counted before the action runs, so a call whose action throws still counts.
        ++calls;
        if (action) action();
    }
    int calls = 0;
    std::function<void()> action;
};

inline void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

class TransformSyncFixture : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Has to come before the lookups, which find only instances that are already registered.
        VeltoTransformSyncAccess::WarmupSingletonsOfThisModule().GetResultBlocking(10);
        ASSERT_TRUE(TransformSyncManager::TryGetSingleton(sync));
        ASSERT_TRUE(UIObjectFollowingSystem::TryGetSingleton(ui));
    }

    static Engine::Transform& Make(const std::string& name, const glm::vec3& position = glm::vec3(0.0f),
                                   Engine::Transform* parent = nullptr) {
        Engine::Transform& transform = Engine::SceneObject::Create(name, parent).GetTransform();
        // Sets the world position, so a child made with the default sits at the world origin and
        // not at its parent.
        transform.SetPosition(position);
        return transform;
    }

    // Fetched afresh by each SetUp and not owned by the fixture.
    TransformSyncManager* sync = nullptr;
    UIObjectFollowingSystem* ui = nullptr;
};

}  // namespace VorirUvazu::TransformSync::Testing
