/*
 * Checks how ParticleBatchBullet turns the particles of its system towards one shared target, and
 * how the scheduler behind the batches is created, emptied and kept usable. A test makes a batch,
 * adds particles through SpawnBullet and steps frames, mostly with a zero time step, so that
 * particles stay where they spawned and only a new velocity or a missing particle shows what was
 * done. The scheduler tests also read aliveBatchBullet, the jobs in flight and the live TempJob
 * allocations to see that a disturbed frame leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/LogCapture.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/particles/ParticleSystem.h"
#include "src/packages/bullet_jobs/ParticleBatchBullet.h"
#include "src/packages/bullet_jobs/ParticleBulletJobSystem.h"
#include "tests/src/packages/bullet_jobs/BulletTestSupport.h"

namespace BulletJob::Testing {
namespace {

// Does no warm-up, unlike BulletFixture, because the scheduler comes into being with the first
// batch.
class ParticleBatchBulletTest : public Engine::Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::JobScheduler::SetWorkerCount(2);
    }
    static ParticleBatchBullet& MakeBatch(float contactRange, int maxParticles = 100) {
        Engine::SceneObject& object = Engine::SceneObject::Create("batch");
        auto& particles = object.AddComponent<Engine::ParticleSystem>();
        particles.SetMaxParticles(maxParticles);
        particles.SetStartSpeed(2.0f);  // along +z from the object
        // Far longer than any test steps, so a particle that disappears was ended by the contact
        // check and not by its age.
        particles.SetStartLifetime(100.0f);
        auto& batch = object.AddComponent<ParticleBatchBullet>();
        // Must be set before Particles is called, which goes through this pointer without a check.
        batch.system = &particles;
        batch.contactRange = contactRange;
        return batch;
    }
    static TestTarget& MakeTarget(glm::vec3 at) {
        Engine::SceneObject& object = Engine::SceneObject::Create("target");
        object.GetTransform().SetPosition(at);
        return object.AddComponent<TestTarget>();
    }
    static void ExpectNearVelocity(const glm::vec3& actual, const glm::vec3& expected) {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f);
        EXPECT_NEAR(actual.y, expected.y, 1e-4f);
        EXPECT_NEAR(actual.z, expected.z, 1e-4f);
    }
    // The span owns nothing, so tests fetch it again after stepping instead of keeping one across
    // frames.
    static std::span<const Engine::Particle> Particles(ParticleBatchBullet& batch) { return batch.system->GetParticles(); }
};

TEST_F(ParticleBatchBulletTest, SpawnRefusesAFullSystemAndKeepsTheTarget) {
    ParticleBatchBullet& batch = MakeBatch(1.0f, 2);
    TestTarget& first = MakeTarget({0, 0, 10});
    TestTarget& second = MakeTarget({5, 0, 0});
    EXPECT_TRUE(batch.SpawnBullet({0, 0, 0}, first));
    EXPECT_TRUE(batch.SpawnBullet({1, 0, 0}, first));
    // The refused spawn names a different target on purpose. If the target were stored before the
    // capacity check, the two living particles would turn towards {5, 0, 0}.
    EXPECT_FALSE(batch.SpawnBullet({2, 0, 0}, second));
    EXPECT_EQ(batch.target.targetReference(), &first);
    EXPECT_EQ(batch.lastKnownPosition, glm::vec3(0, 0, 10));
    EXPECT_EQ(batch.system->ParticleCount(), 2);
    EXPECT_EQ(Particles(batch)[1].position, glm::vec3(1, 0, 0));

    ParticleBatchBullet& other = MakeBatch(1.0f);
    TestTarget& lost = MakeTarget({0, 0, 0});
    Engine::SceneObject& gone = Engine::SceneObject::Create("gone");
    lost.follow = &gone.GetTransform();
    // follow is now set but refers to a destroyed transform. The spawn has to throw before it adds
    // a particle or stores the target, so that a failed spawn changes nothing.
    Engine::DestroyImmediate(gone);
    EXPECT_THROW(other.SpawnBullet({0, 0, 0}, lost), Engine::MissingReference);
    EXPECT_EQ(other.system->ParticleCount(), 0);
    EXPECT_EQ(other.target.targetReference(), nullptr);
}

TEST_F(ParticleBatchBulletTest, ParticlesTurnToTheTargetAndEndWithinContactRange) {
    ParticleBatchBullet& batch = MakeBatch(1.0f);
    TestTarget& target = MakeTarget({0, 0, 0});
    // The distances to the target are 0.5, 1, 6 and 8 with a contact range of 1. The second lies
    // exactly on the limit and is expected to end too, so the comparison includes the range
    // itself.
    const glm::vec3 spawns[] = {{0.5f, 0, 0}, {0, 1.0f, 0}, {0, 0, -6}, {0, 8, 0}};
    for (const glm::vec3& at : spawns) ASSERT_TRUE(batch.SpawnBullet(at, target));
    StepFrames(1, 0.0f);
    // The two within range ended; the others fly straight at the target at their old speed.
    const auto particles = Particles(batch);
    ASSERT_EQ(particles.size(), 2u);
    // This particle spawned at z -6, so its way to the origin is the +z it already flew. The next
    // one, spawned at y 8, is the one that shows a turn, from +z to -y with the speed of 2 kept.
    ExpectNearVelocity(particles[0].velocity, {0, 0, 2});
    ExpectNearVelocity(particles[1].velocity, {0, -2, 0});  // right above: no look rotation needed
}

TEST_F(ParticleBatchBulletTest, InvalidTargetLeavesTheLastPositionAndDisabledBatchesRest) {
    ParticleBatchBullet& batch = MakeBatch(0.1f);
    TestTarget& target = MakeTarget({0, 0, 10});
    ASSERT_TRUE(batch.SpawnBullet({0, 0, 0}, target));
    StepFrames(1, 0.0f);
    target.valid = false;
    // Moved only after it became invalid. If its position were still read, the particle would turn
    // to {2, 0, 0} and lastKnownPosition would change.
    target.GetTransform().SetPosition({10, 0, 0});
    StepFrames(1, 0.0f);
    ExpectNearVelocity(Particles(batch)[0].velocity, {0, 0, 2});
    EXPECT_EQ(batch.lastKnownPosition, glm::vec3(0, 0, 10));

    target.valid = true;
    // The target is valid again here, so an unchanged velocity can only come from the batch being
    // disabled.
    batch.SetEnabled(false);
    StepFrames(1, 0.0f);
    ExpectNearVelocity(Particles(batch)[0].velocity, {0, 0, 2});
    ASSERT_NE(ParticleBulletJobSystem::DirectInstance(), nullptr);
    EXPECT_TRUE(ParticleBulletJobSystem::DirectInstance()->aliveBatchBullet.empty());
    batch.SetEnabled(true);
    StepFrames(1, 0.0f);
    // With no time passed the particle is still at the origin, so the target at {10, 0, 0} gives a
    // velocity of 2 along +x.
    ExpectNearVelocity(Particles(batch)[0].velocity, {2, 0, 0});
}

TEST_F(ParticleBatchBulletTest, SchedulerIsMadeOnFirstUseAndIdlesWithoutBatches) {
    // Asking for the instance does not create it. This also relies on earlier tests having left no
    // scheduler behind.
    EXPECT_EQ(ParticleBulletJobSystem::DirectInstance(), nullptr);
    ParticleBatchBullet& batch = MakeBatch(1.0f);
    ParticleBulletJobSystem* scheduler = ParticleBulletJobSystem::DirectInstance();
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(scheduler->Owner().Name(), "[PARTICLE BULLET JOB SYSTEM]");
    // Leaves the scheduler alive with no batch, and the next frame must then schedule no job.
    Engine::DestroyImmediate(batch.Owner());
    StepFrames(1);
    EXPECT_TRUE(scheduler->aliveBatchBullet.empty());
    EXPECT_EQ(Engine::JobScheduler::JobsInFlight(), 0);

    // Destroying the owner has to clear the instance, or the next batch would join a dead
    // scheduler.
    Engine::DestroyImmediate(scheduler->Owner());
    EXPECT_EQ(ParticleBulletJobSystem::DirectInstance(), nullptr);
    MakeBatch(1.0f);
    EXPECT_NE(ParticleBulletJobSystem::DirectInstance(), nullptr) << "a new one for the next batch";
}

TEST_F(ParticleBatchBulletTest, ThrowingTargetCompletesTheJobsAlreadyScheduled) {
    ParticleBatchBullet& first = MakeBatch(0.1f);
    ParticleBatchBullet& second = MakeBatch(0.1f);
    TestTarget& good = MakeTarget({0, 0, 10});
    TestTarget& bad = MakeTarget({0, 0, 10});
    // The batch with the good target is made first, so its job is already scheduled when the
    // second batch's target throws. That job must still be completed and its TempJob memory freed.
    ASSERT_TRUE(first.SpawnBullet({0, 0, 0}, good));
    ASSERT_TRUE(second.SpawnBullet({0, 0, 0}, bad));
    bad.throwOnValid = true;
    Engine::LogCapture capture;
    // The exception ends up in the log and does not leave StepFrames.
    StepFrames(1, 0.0f);
    EXPECT_TRUE(capture.AnyContains("target check failed"));
    EXPECT_EQ(Engine::JobScheduler::JobsInFlight(), 0);
    EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Engine::Allocator::TempJob), 0);
}

TEST_F(ParticleBatchBulletTest, BatchesEnabledOrDisabledFromATargetCheckKeepTheSchedulerSound) {
    enum class Change { EnableNew, DisableOther, DestroyOther };
    struct Row {
        const char* name;
        Change change;
    };
    for (const Row& row : {Row{"enable a new batch", Change::EnableNew}, Row{"disable the next batch", Change::DisableOther},
                           Row{"destroy the next batch", Change::DestroyOther}}) {
        ParticleBatchBullet& first = MakeBatch(0.1f);
        ParticleBatchBullet& second = MakeBatch(0.1f);
        TestTarget& checking = MakeTarget({0, 0, 10});
        TestTarget& side = MakeTarget({10, 0, 0});
        ASSERT_TRUE(first.SpawnBullet({0, 0, 0}, checking));
        ASSERT_TRUE(second.SpawnBullet({0, 0, 0}, side));
        ParticleBatchBullet* made = nullptr;
        checking.onValid = [&] {
            // The check on made limits this to one new batch however often the target is checked,
            // which the count of 3 below relies on.
            if (row.change == Change::EnableNew && made == nullptr) made = &MakeBatch(0.1f);
            if (row.change == Change::DisableOther) second.SetEnabled(false);
            if (row.change == Change::DestroyOther) Engine::DestroyImmediate(second.Owner());
        };
        StepFrames(1, 0.0f);
        ExpectNearVelocity(Particles(first)[0].velocity, {0, 0, 2});
        EXPECT_EQ(Engine::JobScheduler::JobsInFlight(), 0) << row.name;
        EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Engine::Allocator::TempJob), 0) << row.name;
        if (row.change == Change::DisableOther) {
            // The side target lies along +x, so a turned particle would read {2, 0, 0}.
            ExpectNearVelocity(Particles(second)[0].velocity, {0, 0, 2});  // not turned to its target
        }
        // Cleared before the next frame so that the change happens in one frame only; in the
        // destroy case the hook would otherwise use a batch that is gone.
        checking.onValid = nullptr;
        StepFrames(1, 0.0f);
        ParticleBulletJobSystem* scheduler = ParticleBulletJobSystem::DirectInstance();
        ASSERT_NE(scheduler, nullptr);
        // Three are first, second and the new one. In the other two cases only first is left.
        const std::size_t expected = row.change == Change::EnableNew ? 3u : 1u;
        EXPECT_EQ(scheduler->aliveBatchBullet.size(), expected) << row.name;
        // All rows run inside one test body, so without this the batches of one row would be
        // counted in the next.
        Engine::FrameLoop::ResetWorld();
    }
}

}  // namespace
}  // namespace BulletJob::Testing
