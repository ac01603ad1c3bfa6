/*
 * Checks batched raycasts run through the job system against two references: a plain loop over the
 * colliders and the same batch run inline. The fixture builds a seeded random scene and 3000
 * commands. BruteForce answers one command by testing the colliders in turn, while RunBatch copies
 * the commands into native arrays, schedules them with a chosen worker count and returns the hits.
 * Other tests cover a batch that waits for the job writing its commands, worker queries while the
 * main thread alters the scene, and refused or empty batches.
 */
#include "engine/physics/RaycastCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/SceneObject.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/ShapeQueries.h"
#include "engine/physics/SphereCollider.h"
#include "tests/engine/jobs/JobsFixture.h"
#include "tests/support/EngineFixture.h"

namespace Engine {
namespace {

// Compares bytes, so it allows no rounding difference and, unlike ==, tells 0.0 from -0.0 and
// matches NaNs with the same bits.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const glm::vec3& a, const glm::vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Two hundred mixed colliders (some triggers, four layers) and commands aimed among them.
class RaycastCommandTest : public Testing::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The fixed seed repeats the scene from run to run, but another standard library's
        // distributions may yield other values. The tests therefore compare results over one scene
        // instead of expecting set numbers.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-12.0f, 12.0f);
        std::uniform_real_distribution<float> size(0.2f, 3.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < 200; ++i) {
            SceneObject& object = SceneObject::Create(std::string("c").append(std::to_string(i)));
            object.SetLayer(i % 4);
            object.GetTransform().SetPosition({spread(random), spread(random), spread(random)});
            // The 1.5 keeps the last component between 0.5 and 2.5, so the quaternion never has
            // length zero and can be normalised.
            object.GetTransform().SetRotation(
                glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random) + 1.5f)));
            Collider* collider = nullptr;
            // Shape, layer and trigger go by i modulo 3, 4 and 7, which share no factor, so every
            // combination occurs within the first 84 objects.
            switch (i % 3) {
                case 0: {
                    auto& box = object.AddComponent<BoxCollider>();
                    box.SetSize({size(random), size(random), size(random)});
                    collider = &box;
                    break;
                }
                case 1: {
                    auto& ball = object.AddComponent<SphereCollider>();
                    ball.SetRadius(size(random) * 0.5f);
                    collider = &ball;
                    break;
                }
                default: {
                    auto& capsule = object.AddComponent<CapsuleCollider>();
                    capsule.SetRadius(size(random) * 0.3f);
                    capsule.SetHeight(size(random) * 2.0f);
                    collider = &capsule;
                }
            }
            collider->isTrigger = i % 7 == 0;
            colliders_.push_back(collider);
        }
        // Bits stand for layers: 0b0101 takes layers 0 and 2, 0b1000 takes layer 3. The mask goes
        // by i % 3 and the trigger mode by (i / 3) % 3, so nine commands in a row cover all nine
        // pairs; i = 4 gets 0b0101 with Ignore.
        const std::int32_t masks[] = {Physics::kAllLayers, 0b0101, 0b1000};
        const QueryTriggerInteraction triggers[] = {QueryTriggerInteraction::UseGlobal, QueryTriggerInteraction::Ignore,
                                                    QueryTriggerInteraction::Collide};
        for (int i = 0; i < 3000; ++i) {
            RaycastCommand command({spread(random), spread(random), spread(random)},
                                   {unit(random), unit(random), unit(random)},
                                   QueryParameters(masks[i % 3], triggers[(i / 3) % 3]), 40.0f + spread(random));
            if (i % 97 == 0) command = RaycastCommand();  // all zero
            commands_.push_back(command);
        }
    }

    // Every collider tested one by one: what the tree must agree with.
    RaycastHit BruteForce(const RaycastCommand& command) const {
        RaycastHit best;
        const float length = glm::length(command.direction);
        // Written as a negation so that a NaN length also ends as a miss; the division below never
        // sees zero.
        if (!(length > 0.0f)) return best;
        const glm::vec3 direction = command.direction / length;
        const bool hitTriggers = Physics::HitsTriggers(command.queryParameters.hitTriggers);
        for (Collider* collider : colliders_) {
            if ((command.queryParameters.layerMask & (1 << collider->Layer())) == 0) continue;
            if (collider->isTrigger && !hitTriggers) continue;
            float distance = 0.0f;
            glm::vec3 normal;
            if (!ShapeQueries::Ray(collider->WorldShape(), command.from, direction, command.distance, distance, normal)) {
                continue;
            }
            // On equal distance the earlier collider stays. As colliders_ is in creation order,
            // this matches the tie rule of the queries, and changing >= to > would break the
            // agreement.
            if (best.collider && distance >= best.distance) continue;
            best.distance = distance;
            best.normal = normal;
            best.point = command.from + direction * distance;
            best.collider = collider;
        }
        return best;
    }

    std::vector<RaycastHit> RunBatch(int workers, int minCommandsPerJob) const {
        JobsTest::WorkerCountGuard guard(workers);
        NativeArray<RaycastCommand> commands(commands_.size(), Allocator::TempJob);
        for (std::size_t i = 0; i < commands_.size(); ++i) commands[i] = commands_[i];
        NativeArray<RaycastHit> hits(commands_.size(), Allocator::TempJob);
        // Complete waits for the jobs, so the hits are final before they are copied into a vector
        // that outlives both arrays.
        RaycastCommand::ScheduleBatch(commands, hits, minCommandsPerJob).Complete();
        return {hits.AsSpan().begin(), hits.AsSpan().end()};
    }

    std::vector<Collider*> colliders_;
    std::vector<RaycastCommand> commands_;
};

TEST_F(RaycastCommandTest, BatchAgreesWithEveryColliderTestedOneByOne) {
    const std::vector<RaycastHit> hits = RunBatch(0, 0);
    int found = 0;
    for (std::size_t i = 0; i < commands_.size(); ++i) {
        SCOPED_TRACE(i);
        const RaycastHit expected = BruteForce(commands_[i]);
        ASSERT_EQ(hits[i].collider, expected.collider);
        if (!expected.collider) continue;
        ++found;
        // No tolerance is given: distance and normal must match what ShapeQueries::Ray yields for
        // the normalised direction, bit for bit.
        EXPECT_TRUE(SameBits(hits[i].distance, expected.distance));
        EXPECT_TRUE(SameBits(hits[i].normal, expected.normal));
        RaycastHit single;
        ASSERT_TRUE(Physics::Raycast(commands_[i], single));
        EXPECT_EQ(single.collider, hits[i].collider);
    }
    // The scene is dense enough that both outcomes are well represented.
    EXPECT_GT(found, 300);
    EXPECT_LT(found, 2700);
}

TEST_F(RaycastCommandTest, InlineAndEightWorkersGiveIdenticalHits) {
    const std::vector<RaycastHit> inline0 = RunBatch(0, 0);
    // How the commands are split into jobs must not alter a result, so each setting is held
    // against the inline run.
    for (int minCommands : {0, 1, 64}) {
        SCOPED_TRACE(minCommands);
        const std::vector<RaycastHit> workers = RunBatch(8, minCommands);
        ASSERT_EQ(workers.size(), inline0.size());
        for (std::size_t i = 0; i < inline0.size(); ++i) {
            ASSERT_EQ(workers[i].collider, inline0[i].collider) << i;
            ASSERT_TRUE(SameBits(workers[i].distance, inline0[i].distance)) << i;
            ASSERT_TRUE(SameBits(workers[i].point, inline0[i].point)) << i;
            ASSERT_TRUE(SameBits(workers[i].normal, inline0[i].normal)) << i;
        }
    }
}

TEST_F(RaycastCommandTest, CommandsWrittenByAnEarlierJobAreCastAfterIt) {
    JobsTest::WorkerCountGuard guard(8);
    NativeArray<RaycastCommand> commands(commands_.size(), Allocator::TempJob);  // all zero until the job runs
    NativeArray<RaycastHit> hits(commands_.size(), Allocator::TempJob);
    struct Fill {
        const RaycastCommand* source;
        RaycastCommand* target;
        void Execute(int i) const { target[i] = source[i]; }
    };
    JobHandle filled = JobScheduler::ScheduleParallelFor(Fill{commands_.data(), commands.AsSpan().data()},
                                                         static_cast<int>(commands_.size()), 32);
    // Passing filled makes the batch wait for that job. Cast any earlier, a command could still be
    // all zero and would come back as a miss. Once the batch is complete, Fill is done too.
    RaycastCommand::ScheduleBatch(commands, hits, 16, filled).Complete();
    const std::vector<RaycastHit> expected = RunBatch(0, 0);
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(hits[i].collider, expected[i].collider) << i;
}

TEST_F(RaycastCommandTest, WorkerQueriesStaySoundWhileTheMainThreadChangesColliders) {
    // Taken before the workers start and the scene changes, as the answers that those changes must
    // not affect.
    const std::vector<RaycastHit> expected = RunBatch(0, 0);
    JobsTest::WorkerCountGuard guard(8);
    // Sized in full beforehand, because the workers write through a raw pointer, each index to its
    // own element, and the vector must not reallocate meanwhile.
    std::vector<RaycastHit> seen(commands_.size());
    struct Query {
        const RaycastCommand* commands;
        RaycastHit* hits;
        void Execute(int i) const { Physics::Raycast(commands[i], hits[i]); }
    };
    JobHandle running = JobScheduler::ScheduleParallelFor(Query{commands_.data(), seen.data()},
                                                          static_cast<int>(commands_.size()), 8);
    // Meanwhile the main thread adds, reshapes and removes colliders far from every ray, and
    // queries, so new snapshots are published while the workers read.
    for (int round = 0; round < 20; ++round) {
        SceneObject& far = SceneObject::Create("far");
        // Centre and radius grow together, so the sphere's near side stays at x = 999. The rays
        // start within 12 of the origin on each axis and reach at most 52, so none can get there.
        far.GetTransform().SetPosition({1000.0f + static_cast<float>(round), 0, 0});
        far.AddComponent<SphereCollider>().SetRadius(1.0f + static_cast<float>(round));
        RaycastHit probe;
        EXPECT_TRUE(Physics::Raycast({1000.0f + static_cast<float>(round), 0, -100}, {0, 0, 1}, probe));
        Physics::SyncTransforms();
        DestroyImmediate(far);
    }
    running.Complete();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(seen[i].collider, expected[i].collider) << i;
        ASSERT_TRUE(SameBits(seen[i].distance, expected[i].distance)) << i;
    }
}

// Arguments are checked on scheduling, so the exception reaches the caller directly instead of
// arising in a job.
TEST_F(RaycastCommandTest, BadBatchesAreRefused) {
    NativeArray<RaycastCommand> commands(4, Allocator::TempJob);
    NativeArray<RaycastHit> hits(4, Allocator::TempJob);
    NativeArray<RaycastHit> tooFew(3, Allocator::TempJob);
    EXPECT_THROW(RaycastCommand::ScheduleBatch(commands, tooFew, 1), std::invalid_argument);
    EXPECT_THROW(RaycastCommand::ScheduleBatch(commands, hits, -1), std::invalid_argument);
    NativeArray<RaycastCommand> disposed(4, Allocator::TempJob);
    disposed.Dispose();
    EXPECT_THROW(RaycastCommand::ScheduleBatch(disposed, hits, 1), std::invalid_argument);

    NativeArray<RaycastCommand> none(0, Allocator::TempJob);
    NativeArray<RaycastHit> noHits(0, Allocator::TempJob);
    // An empty batch is valid and still gives a handle that can be completed.
    JobHandle empty = RaycastCommand::ScheduleBatch(none, noHits, 0);
    empty.Complete();
    EXPECT_TRUE(empty.IsCompleted());
}

}  // namespace
}  // namespace Engine
