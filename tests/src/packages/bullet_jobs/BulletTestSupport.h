/*
 * A test fills a BulletSetup, MakeBullet copies it into a TestBullet, and GetBulletInformation
 * hands it out field by field when the bullet system asks. The bullet and target doubles count the
 * calls they get and run optional hooks inside them, so a test can re-enter the system in the
 * middle of a callback. BulletFixture sets the worker count, warms the system up and stores the
 * instance in system before a test body runs.
 */
#pragma once
// Test bullets and targets that record what the bullet system did to them, and a fixture with
// a warmed-up bullet system on a hand-driven clock.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/jobs/JobScheduler.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletJobSystemExtension.h"
#include "tests/support/EngineFixture.h"

// Test setups name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace BulletJob::Testing {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct BulletSetup {
    ProceduralPathXY path;
    float life = 2.0f;
    float fadeOut = 1.0f;
    float speed = 10.0f;
    float acceleration = 0.0f;
    float contactRange = 0.1f;
    std::int32_t mask = 0;
};

class TestBullet final : public Engine::Component, public IJobBullet {
public:
    BulletSetup setup;
    // Stays -1 until SetBulletIndex is called, so a bullet that never got a slot differs from one
    // in slot 0.
    int index = -1;
    bool fading = false;
    // Starts below the usual 0 to 1 range, which shows whether SetBulletFadingAlpha has run at
    // all.
    float alpha = -1.0f;
    int explodes = 0;
    int destroys = 0;
    int infoCalls = 0;
    std::function<void()> onExplode;
    std::function<void()> onDestroy;
    std::function<void()> onInfo;

    int BulletIndex() const override { return index; }
    void SetBulletIndex(int i) override { index = i; }
    bool IsBulletFadingOut() const override { return fading; }
    void SetIsBulletFadingOut(bool f) override { fading = f; }
    void SetBulletFadingAlpha(float a) override { alpha = a; }
    void GetBulletInformation(Engine::Ref<Engine::Transform>& root, ProceduralPathXY& path, float& life, float& fadeOut,
                              float& speed, float& acceleration, float& contactRange, std::int32_t& mask) override {
        ++infoCalls;
        // Runs before setup is read, so a hook that changes setup affects this same call, and a
        // hook that throws leaves the output parameters as they were.
        if (onInfo) onInfo();
        root = &GetTransform();
        path = setup.path;
        life = setup.life;
        fadeOut = setup.fadeOut;
        speed = setup.speed;
        acceleration = setup.acceleration;
        contactRange = setup.contactRange;
        mask = setup.mask;
    }
    void ExplodeBullet() override {
        ++explodes;
        if (onExplode) onExplode();
    }
    void DestroyBullet() override {
        ++destroys;
        if (onDestroy) onDestroy();
    }

    glm::vec3 Position() const { return GetTransform().Position(); }
};

class TestTarget final : public Engine::Component, public IJobBulletTarget {
public:
    int hash = 7;
    bool valid = true;
    bool throwOnValid = false;
    int validCalls = 0;
    std::function<void()> onValid;  ///< runs inside the check, as re-entering game code would
    Engine::Ref<Engine::Transform> follow;

    // An unset follow falls back to the target's own transform. A set one is returned as it is,
    // even when its object has been destroyed.
    Engine::Ref<Engine::Transform> GetFollowTransform() override { return follow.IsEmpty() ? &GetTransform() : follow; }
    std::int32_t GetTargetHashCode() override { return hash; }
    bool IsTargetValid(std::int32_t h) override {
        ++validCalls;
        if (onValid) onValid();
        if (throwOnValid) throw std::runtime_error("target check failed");
        // Both the count and the hook come first, so a hook may flip valid or throwOnValid for the
        // check in progress. A differing hash fails as well: after hash changes from 7 to 8, a
        // caller still passing 7 gets false.
        return valid && h == hash;
    }
};

/// Quarter-second frames, so that every scene time is exact in single precision.
inline void WarmUpBulletSystem() { BulletJobSystemExtension::WarmupSingletonsOfThisModule().GetResultBlocking(10, 0.25f); }

class BulletFixture : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Set before the warm-up, so the system never runs a frame with the count left by an
        // earlier test.
        Engine::JobScheduler::SetWorkerCount(Workers());
        WarmUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so tests may use
        // system without a null check.
        ASSERT_TRUE(BulletJobSystem::TryGetSingleton(system));
    }
    void TearDown() override {
        EngineFixture::TearDown();
        // The count is set through a static call and outlives the fixture, so an override of
        // Workers must not leak into the next test.
        Engine::JobScheduler::SetWorkerCount(2);
    }
    virtual int Workers() const { return 2; }

    static void WarmUp() { WarmUpBulletSystem(); }
    static void ExpectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
        EXPECT_NEAR(actual.x, expected.x, tolerance);
        EXPECT_NEAR(actual.y, expected.y, tolerance);
        EXPECT_NEAR(actual.z, expected.z, tolerance);
    }

    static TestBullet& MakeBullet(const BulletSetup& setup = {}, glm::vec3 at = glm::vec3(0.0f),
                                  glm::quat facing = glm::quat(1, 0, 0, 0)) {
        Engine::SceneObject& object = Engine::SceneObject::Create("bullet");
        object.GetTransform().SetPositionAndRotation(at, facing);
        TestBullet& bullet = object.AddComponent<TestBullet>();
        // Assigned after AddComponent, so anything that runs while the component is being added
        // still sees the default setup.
        bullet.setup = setup;
        return bullet;
    }
    static TestTarget& MakeTarget(glm::vec3 at = glm::vec3(0.0f)) {
        Engine::SceneObject& object = Engine::SceneObject::Create("target");
        object.GetTransform().SetPosition(at);
        return object.AddComponent<TestTarget>();
    }
    float Now() const { return static_cast<float>(Engine::Time::TimeSinceSceneLoad()); }
    int Slot(const IJobBullet& bullet) const { return bullet.BulletIndex(); }

    BulletJobSystem* system = nullptr;
};

}  // namespace BulletJob::Testing
