/*
 * Runs each bullet operation with the server flag set and checks that none has an effect. In this
 * mode the warmup finishes without creating the bullet system, so the extension calls find no
 * singleton to work on and must return quietly.
 */
#include <gtest/gtest.h>

#include "src/packages/singleton/VeltoSingletonSettings.h"
#include "tests/src/packages/bullet_jobs/BulletTestSupport.h"

namespace BulletJob::Testing {
namespace {

class BulletJobSystemServerTest : public Engine::Testing::EngineFixture {};

TEST_F(BulletJobSystemServerTest, OnTheServerEveryOperationIsANoOp) {
    // The flag is static and must be set before the warmup, which is where the system would be
    // created. It is put back at the end so that later tests get a system again.
    VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = true;
    Engine::Task<void> warmup = BulletJobSystemExtension::WarmupSingletonsOfThisModule();
    warmup.GetResultBlocking(10);
    BulletJobSystem* system = nullptr;
    EXPECT_FALSE(BulletJobSystem::TryGetSingleton(system));

    Engine::SceneObject& object = Engine::SceneObject::Create("bullet");
    TestBullet& bullet = object.AddComponent<TestBullet>();
    TestTarget& target = Engine::SceneObject::Create("target").AddComponent<TestTarget>();
    BulletJobSystemExtension::RegisterBulletIntoSystem(bullet);
    BulletJobSystemExtension::SetBulletFollow(bullet, target);
    BulletJobSystemExtension::SetBulletFollow(bullet, Engine::Ref<Engine::Transform>(&object.GetTransform()));
    BulletJobSystemExtension::ClearBulletFollow(bullet);
    BulletJobSystemExtension::SetBulletDestination(bullet, {1, 1, 1});
    BulletJobSystemExtension::DeferredExplodeManually(bullet);
    BulletJobSystemExtension::PredicateCollisionPoint(bullet, 1, &object.GetTransform());
    BulletJobSystemExtension::UnregisterBulletFromSystem(bullet);
    StepFrames(3);
    // An index of -1 means not registered; the bullet was not even asked for its information.
    EXPECT_EQ(bullet.index, -1);
    EXPECT_EQ(bullet.infoCalls, 0);
    EXPECT_EQ(bullet.explodes, 0);
    VorirUvazu::Singleton::VeltoSingletonSettings::AsServer = false;
}

}  // namespace
}  // namespace BulletJob::Testing
