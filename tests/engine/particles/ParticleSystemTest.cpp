/*
 * Drives a particle system through whole frames and checks emission, ageing, settings and the jobs
 * that rewrite its particles. The fixture builds one system with a known position, direction,
 * speed and lifetime, so each expected position and age can be worked out by hand. Simulation
 * happens only when frames are stepped; emitting and completing a job change the particles but do
 * not age them. The job tests run with two worker counts and must give the same results with both.
 */
#include "engine/particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/SceneObject.h"
#include "engine/particles/ParticleComponentTypes.h"
#include "engine/particles/ParticleSystemJob.h"
#include "tests/engine/jobs/JobsFixture.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// With speed 2 a particle moves 0.5 per frame, and with lifetime 1 it dies in the fourth.
constexpr float kDt = 0.25f;  // exact in binary, so positions compare exactly

class ParticleSystemTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        SceneObject& object = SceneObject::Create("sparks");
        object.GetTransform().SetPosition({1, 2, 3});
        // Particles leave along the object's +z, which this quarter turn about y maps to +x.
        // Velocities therefore start as (2, 0, 0), up to rounding.
        object.GetTransform().SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));  // faces +x
        system_ = &object.AddComponent<ParticleSystem>();
        system_->SetStartSpeed(2.0f);
        system_->SetStartLifetime(1.0f);
    }
    ParticleSystem* system_ = nullptr;
};

TEST_F(ParticleSystemTest, EmissionTakesTheOverrideAndTheDefaults) {
    // Only the position is set; velocity, age and lifetime come from the system, as the loop below
    // checks for all three particles.
    ParticleSystem::EmitParams at;
    at.position = glm::vec3(10, 0, 0);
    EXPECT_EQ(system_->Emit(at), 1);
    EXPECT_EQ(system_->Emit(2), 2);
    const auto particles = system_->GetParticles();
    ASSERT_EQ(particles.size(), 3u);
    EXPECT_EQ(particles[0].position, glm::vec3(10, 0, 0));
    EXPECT_EQ(particles[1].position, glm::vec3(1, 2, 3));
    for (const Particle& p : particles) {
        // The direction went through a quaternion, so it is compared with a tolerance, while
        // positions and ages are exact.
        EXPECT_NEAR(glm::length(p.velocity - glm::vec3(2, 0, 0)), 0.0f, 1e-6f);
        EXPECT_EQ(p.age, 0.0f);
        EXPECT_EQ(p.lifetime, 1.0f);
    }
}

TEST_F(ParticleSystemTest, EmissionStopsAtTheMaximum) {
    system_->SetMaxParticles(3);
    // Emit returns how many particles were really added: five were asked for and three fit.
    EXPECT_EQ(system_->Emit(5), 3);
    EXPECT_EQ(system_->Emit(1), 0);
    EXPECT_EQ(system_->ParticleCount(), 3);
    // Lowering the maximum drops the surplus at once, without waiting for a frame.
    system_->SetMaxParticles(1);
    EXPECT_EQ(system_->ParticleCount(), 1);
    system_->SetMaxParticles(0);
    EXPECT_EQ(system_->Emit(1), 0);
}

TEST_F(ParticleSystemTest, ParticlesStayInWorldSpaceAndDieAtTheirLifetime) {
    // The identity rotation replaces the fixture's turn so that no rounding enters: z becomes 3 +
    // 2 * 0.25 = 3.5 and can be compared exactly.
    system_->GetTransform().SetRotation(glm::quat(1, 0, 0, 0));  // faces +z exactly
    system_->Emit(1);
    system_->GetTransform().SetPosition({100, 100, 100});  // the particle does not follow
    StepFrames(1, kDt);
    ASSERT_EQ(system_->ParticleCount(), 1);
    EXPECT_EQ(system_->GetParticles()[0].position, glm::vec3(1, 2, 3.5f));
    EXPECT_EQ(system_->GetParticles()[0].age, kDt);
    StepFrames(2, kDt);
    EXPECT_EQ(system_->ParticleCount(), 1);  // age 0.75
    StepFrames(1, kDt);
    EXPECT_EQ(system_->ParticleCount(), 0);  // age 1.0: dead
}

TEST_F(ParticleSystemTest, DisabledSystemsAreNotSimulated) {
    system_->Emit(1);
    system_->SetEnabled(false);
    // Eight frames are 2 seconds, twice the lifetime. Had time passed for the disabled system, the
    // particle would be gone.
    StepFrames(8, kDt);
    system_->SetEnabled(true);
    ASSERT_EQ(system_->ParticleCount(), 1);
    EXPECT_EQ(system_->GetParticles()[0].age, 0.0f);
}

// Kills particles within range of a point and turns the others towards it, as homing bullets do.
struct HomingJob {
    glm::vec3 target;
    float range;
    // Marking a particle as 100 percent through its life does not remove it here; the next
    // simulation does, so indices stay valid while the job runs.
    void Execute(ParticleSystemJobData& particles, int i) const {
        const glm::vec3 to = target - particles.Position(i);
        const float distance = glm::length(to);
        // Returning here also keeps a particle sitting exactly on the target from reaching the
        // division by distance, as long as range is not negative.
        if (distance <= range) {
            particles.SetAliveTimePercent(i, 100.0f);
            return;
        }
        // Only the direction changes: the unit vector towards the target is scaled by the old
        // speed.
        particles.SetVelocity(i, to / distance * glm::length(particles.Velocity(i)));
    }
};

class ParticleJobTest : public ParticleSystemTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { ParticleSystemTest::SetUp(); }
    // A member is constructed before SetUp runs, so the worker count is in force before the
    // particle system exists.
    JobsTest::WorkerCountGuard workers_{GetParam()};
};

TEST_P(ParticleJobTest, HundredPercentKillsInThatFramesSimulation) {
    // Ten seconds rule out a natural death, so a missing particle was killed by the job.
    system_->SetStartLifetime(10.0f);
    for (float x : {0.5f, 1.0f, 1.01f, 4.0f}) {
        ParticleSystem::EmitParams at;
        at.position = glm::vec3(x, 0, 0);
        system_->Emit(at);
    }
    // Complete makes sure every particle is marked or turned before the frame simulates them.
    ParticleSystemJob::ScheduleParallelFor(HomingJob{{0, 0, 0}, 1.0f}, *system_, 0).Complete();
    StepFrames(1, kDt);
    const auto left = system_->GetParticles();
    ASSERT_EQ(left.size(), 2u);  // 0.5 and exactly 1.0 arrived
    // The survivors keep their order and already move back towards the origin in this frame: 1.01
    // - 0.5 = 0.51 and 4 - 0.5 = 3.5.
    EXPECT_NEAR(glm::length(left[0].position - glm::vec3(1.01f - 2.0f * kDt, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(left[1].position - glm::vec3(4.0f - 2.0f * kDt, 0, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(left[0].velocity - glm::vec3(-2, 0, 0)), 0.0f, 1e-5f);
}

TEST_P(ParticleJobTest, JobsOnOneSystemRunInOrderAndEmissionWaitsForThem) {
    system_->Emit(500);
    struct Scale {
        float factor;
        void Execute(ParticleSystemJobData& p, int i) const { p.SetVelocity(i, p.Velocity(i) * factor); }
    };
    struct Add {
        glm::vec3 by;
        void Execute(ParticleSystemJobData& p, int i) const { p.SetVelocity(i, p.Velocity(i) + by); }
    };
    // (v * 3) + 1 differs from (v + 1) * 3: the order shows.
    const JobHandle first = ParticleSystemJob::ScheduleParallelFor(Scale{3.0f}, *system_, 7);
    // The returned handle is dropped on purpose: the system itself has to know about its pending
    // jobs for Emit to wait.
    ParticleSystemJob::ScheduleParallelFor(Add{{0, 1, 0}}, *system_, 0);
    system_->Emit(1);  // waits for both before touching the particles
    EXPECT_TRUE(first.IsCompleted());
    const auto particles = system_->GetParticles();
    for (int i = 0; i < 500; ++i) ASSERT_NEAR(particles[i].velocity.y, 1.0f, 1e-6f) << i;
    EXPECT_NEAR(particles[0].velocity.x, 6.0f, 1e-5f);
    // Emitted after both jobs had finished, so it still has the plain start speed.
    EXPECT_NEAR(particles[500].velocity.x, 2.0f, 1e-5f);
}

TEST_P(ParticleJobTest, BadValuesInAJobReachComplete) {
    system_->Emit(3);
    struct BadPercent {
        void Execute(ParticleSystemJobData& p, int i) const { p.SetAliveTimePercent(i, kNaN); }
    };
    struct OutOfRange {
        // With three particles, i + Count() is 3 to 5, past the end for every index.
        void Execute(ParticleSystemJobData& p, int i) const { (void)p.Position(i + p.Count()); }
    };
    // An exception thrown inside Execute does not surface on a worker; it is kept and rethrown by
    // Complete.
    EXPECT_THROW(ParticleSystemJob::ScheduleParallelFor(BadPercent{}, *system_, 0).Complete(), std::invalid_argument);
    EXPECT_THROW(ParticleSystemJob::ScheduleParallelFor(OutOfRange{}, *system_, 0).Complete(), std::out_of_range);
    // A negative last argument is refused by the scheduling call itself, so no Complete is needed.
    EXPECT_THROW(ParticleSystemJob::ScheduleParallelFor(BadPercent{}, *system_, -1), std::invalid_argument);
    EXPECT_EQ(system_->ParticleCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, ParticleJobTest, ::testing::Values(0, 8), JobsTest::ModeName);

TEST_F(ParticleSystemTest, SimulationRunsAfterTheLateUpdateAndNetworkSendBeforeRendering) {
    struct Late : Component {
        ParticleSystem* system = nullptr;
        std::vector<std::string>* log = nullptr;
        void LateUpdate() override { log->push_back("late " + std::to_string(system->GetParticles()[0].age)); }
    };
    std::vector<std::string> log;
    system_->SetStartLifetime(10.0f);
    system_->Emit(1);
    auto& late = SceneObject::Create("late").AddComponent<Late>();
    late.system = system_;
    late.log = &log;
    // Reads the age at the moment of the call, so each log entry shows whether the simulation had
    // run by then.
    auto age = [&] { return std::to_string(system_->GetParticles()[0].age); };
    FrameHook send = FrameLoop::AddHook(FramePhase::NetworkSend, [&] { log.push_back("send " + age()); });
    FrameHook render = FrameLoop::AddHook(FramePhase::Render, [&] { log.push_back("render " + age()); });
    StepFrames(1, kDt);
    // Late update and network send still see age 0, and rendering sees 0.25, which places the
    // simulation between the last two. Both sides use to_string so the texts match.
    EXPECT_EQ(log, (std::vector<std::string>{"late " + std::to_string(0.0f), "send " + std::to_string(0.0f),
                                             "render " + std::to_string(kDt)}));
}

TEST_F(ParticleSystemTest, BadSettingsAreRefused) {
    ParticleSystem::EmitParams nowhere;
    nowhere.position = glm::vec3(kNaN, 0, 0);
    EXPECT_THROW(system_->SetMaxParticles(-1), std::invalid_argument);
    EXPECT_THROW(system_->SetStartLifetime(-1.0f), std::invalid_argument);
    EXPECT_THROW(system_->SetStartLifetime(kNaN), std::invalid_argument);
    EXPECT_THROW(system_->SetStartSpeed(std::numeric_limits<float>::infinity()), std::invalid_argument);
    EXPECT_THROW(system_->Emit(-1), std::invalid_argument);
    EXPECT_THROW(system_->Emit(nowhere), std::invalid_argument);
    // Refused calls leave nothing behind: no particle was emitted and the maximum is still the
    // default.
    EXPECT_EQ(system_->ParticleCount(), 0);
    EXPECT_EQ(system_->MaxParticles(), ParticleSystem::kDefaultMaxParticles);
}

TEST_F(ParticleSystemTest, DataTemplatesBuildParticleSystems) {
    // Has to come before Add, which looks the type up by its name.
    RegisterParticleComponentTypes();
    SceneObject& object = SceneObject::Create("built");
    // startSpeed is given as a JSON integer and must still be accepted for a float setting.
    auto& built = static_cast<ParticleSystem&>(ComponentRegistry::Add(
        object, "ParticleSystem", {{"maxParticles", 64}, {"startLifetime", 2.5}, {"startSpeed", 0}}));
    EXPECT_EQ(built.MaxParticles(), 64);
    EXPECT_EQ(built.StartLifetime(), 2.5f);
    EXPECT_EQ(built.StartSpeed(), 0.0f);
    EXPECT_THROW(ComponentRegistry::Add(object, "ParticleSystem", {{"maxParticles", -2}}), std::invalid_argument);
}

}  // namespace
}  // namespace Engine
