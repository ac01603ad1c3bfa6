/*
 * Checks where a bullet's predicted impact is found: rays are cast along its path, and an
 * indicator transform is moved to the first hit, or to the flight's target when nothing is hit.
 * Two tests run the command-building job alone, through Rays, and compare its rays with points
 * worked out by hand. The others register bullets with Fire, put walls in the physics scene and
 * run whole ticks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/jobs/NativeQueue.h"
#include "engine/physics/BoxCollider.h"
#include "src/packages/bullet_jobs/BulletJobSystemPredicationJobs.h"
#include "tests/src/packages/bullet_jobs/BulletTestSupport.h"

namespace BulletJob::Testing {
namespace {

using Ext = BulletJobSystemExtension;
using Type = ProceduralPathType;
using Command = BulletJobSystem::IndexAndRayCastCommand;

// MakeWall puts walls on layer 9 alone, so a mask built from layer 10 makes a ray pass through
// them.
constexpr int kWallLayer = 9;
constexpr int kEmptyLayer = 10;

class BulletJobSystemPredicationTest : public BulletFixture {
protected:
    static void MakeWall(glm::vec3 centre, glm::vec3 size) {
        Engine::SceneObject& object = Engine::SceneObject::Create("wall");
        object.SetLayer(kWallLayer);
        object.GetTransform().SetPosition(centre);
        object.AddComponent<Engine::BoxCollider>().SetSize(size);
    }
    // The bullet must be registered first, because a prediction request for an unregistered bullet
    // is ignored. After ClearBulletFollow it flies straight on, so its target lies speed times
    // life ahead: 10 * 2 = 20 units along z.
    TestBullet& Fire(BulletSetup setup, glm::vec3 at, int mask, Engine::SceneObject& indicator) {
        TestBullet& bullet = MakeBullet(setup, at);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::ClearBulletFollow(bullet);
        Ext::PredicateCollisionPoint(bullet, mask, &indicator.GetTransform());
        return bullet;
    }
    static Engine::SceneObject& Indicator(glm::vec3 at) {
        Engine::SceneObject& object = Engine::SceneObject::Create("indicator");
        object.GetTransform().SetPosition(at);
        return object;
    }

    /// The rays one request casts, in ray order.
    static std::vector<Command> Rays(const BulletJobSystem::BulletInfo& info, glm::vec3 start, glm::vec3 target) {
        Engine::NativeQueue<Command> queue(Engine::Allocator::Persistent);
        const std::int32_t mask = 1;
        const int index = 0;
        // The one-element spans point at locals and parameters of this function, so the job has to
        // finish before it returns; Execute(0) runs it inline. The 5.0f sets how many rays a
        // curved path gets: a distance of 12 gives 12 / 5 + 1 = 3.
        const BulletJobSystem::BuildPredicationCommandsJob job{
            {&mask, 1}, 5.0f, {&index, 1}, {&info, 1}, {&target, 1}, {&start, 1}, queue.AsParallelWriter()};
        job.Execute(0);
        std::vector<Command> rays;
        for (Command ray; queue.TryDequeue(ray);) rays.push_back(ray);
        // A persistent allocation has to be released by hand.
        queue.Dispose();
        return rays;
    }
};

// Speed 4 over a life of 3 is 12 units of flight. A straight path covers it in one ray of 12 + 4 =
// 16, even with the target 50 away. A curved path splits it into 4, 4 and 4 + 4 = 8.
TEST_F(BulletJobSystemPredicationTest, RayChainCoversTheWholeFlightAndFourUnitsMore) {
    struct Row {
        std::string name;
        ProceduralPathXY path;
        float estDeadTime;
        glm::vec3 target;
        std::vector<float> reaches;
    };
    const float inf = kInfinity;
    const Row rows[] = {
        {"straight: one ray", {{Type::None, 0, 0}, {Type::None, 0, 0}}, 10.0f, {0, 0, 50}, {16.0f}},
        {"sin and line count as straight", {{Type::Sin, 1, 0}, {Type::Line, 0, 0}}, 10.0f, {0, 0, 50}, {16.0f}},
        {"curved: 12 / 5 gives 3 rays", {{Type::Quadratic, 0, 0}, {Type::None, 0, 0}}, 10.0f, {0, 0, 12}, {4.0f, 4.0f, 8.0f}},
        {"no finite end: none", {{Type::None, 0, 0}, {Type::None, 0, 0}}, inf, {0, 0, 12}, {}},
        {"circling: none", {{Type::Round, 2, 1}, {Type::None, 0, 0}}, 10.0f, {0, 0, 12}, {}},
        {"target on the start: one ray", {{Type::Bezier, 0, 0}, {Type::None, 0, 0}}, 10.0f, {0, 0, 0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BulletJobSystem::BulletInfo info{.speed = 4.0f, .estDeadTime = row.estDeadTime, .maxLifetime = 3.0f,
                                         .quadraticParameter = row.path};
        const std::vector<Command> rays = Rays(info, {0, 0, 0}, row.target);
        // With start and target in one place there is no direction to compare, so only the count
        // is checked and the row leaves its reaches empty.
        if (row.name == "target on the start: one ray") {
            ASSERT_EQ(rays.size(), 1u) << "a degenerate distance gives one ray";
            continue;
        }
        ASSERT_EQ(rays.size(), row.reaches.size());
        for (std::size_t m = 0; m < rays.size(); ++m) {
            EXPECT_EQ(rays[m].rayCastIndex, static_cast<int>(m));
            EXPECT_NEAR(rays[m].command.distance, row.reaches[m], 1e-4f);
            // Each ray starts where the flight part of the one before ends, at 0, 4 and 8. The
            // four extra units belong to the last ray alone and shift no start.
            ExpectNear(rays[m].command.from, {0, 0, 4.0f * static_cast<float>(m)});
            ExpectNear(rays[m].command.direction, {0, 0, 1});
            EXPECT_EQ(rays[m].command.queryParameters.layerMask, 1);
        }
    }
}

TEST_F(BulletJobSystemPredicationTest, CurvedBiasedChainFollowsTheFlightFrame) {
    // Start at the origin, target 12 along +x: the frame's right is -z, its up +y. Speed 4 and
    // life 3 give three rays of one second each; offsets are scaled by the bullet's bias.
    const glm::vec2 bias(0.5f, -0.4f);
    const ProceduralPathXY path{{Type::Quadratic, 0.25f, 2.0f}, {Type::Bezier, 0.25f, 1.0f}};
    // The bias is handed over directly instead of being drawn at registration. The expected points
    // advance 4 units a second, so the acceleration given here must not change the chain.
    BulletJobSystem::BulletInfo info{.speed = 4.0f, .acceleration = 2.0f, .estDeadTime = 10.0f, .maxLifetime = 3.0f,
                                     .quadraticParameter = path, .pathBias = bias};
    // Position after t seconds, worked out apart from the job. At t = 1, p is 1/3: ox = 2 * 4/9 *
    // 0.5 = 0.444 and oy = 16/81 * -0.4 = -0.079, which gives (4, -0.079, -0.444). Both offsets
    // are zero at p = 0 and p = 1, so the chain ends on the target.
    const auto world = [&](double t) {
        const double p = t / 3.0;
        const double ox = 2.0 * ((p + p) * (1.0 - p)) * bias.x;
        const double oy = 1.0 * ((2.0 * p * p) * (1.0 - p * p)) * bias.y;
        return glm::dvec3(4.0 * t, oy, -ox);
    };
    const std::vector<Command> rays = Rays(info, {0, 0, 0}, {12, 0, 0});
    ASSERT_EQ(rays.size(), 3u);
    for (std::size_t m = 0; m < rays.size(); ++m) {
        SCOPED_TRACE(m);
        const glm::dvec3 from = world(static_cast<double>(m));
        // Each ray is the chord between two points of the curve one second apart, so its direction
        // is the normalised difference. Only the last one runs 4 units past its end.
        const glm::dvec3 delta = world(static_cast<double>(m + 1)) - from;
        const double length = glm::length(delta);
        ExpectNear(rays[m].command.from, glm::vec3(from));
        ExpectNear(rays[m].command.direction, glm::vec3(delta / length));
        EXPECT_NEAR(rays[m].command.distance, length + (m == 2 ? 4.0 : 0.0), 1e-4);
    }
}

TEST_F(BulletJobSystemPredicationTest, IndicatorsGoToTheFirstHitOrTheTarget) {
    MakeWall({0, 0, 5}, {40, 40, 1});  // front face at z = 4.5
    Engine::SceneObject& endless = Indicator({9, 9, 9});
    Engine::SceneObject& hitting = Indicator({9, 9, 9});
    Engine::SceneObject& missing = Indicator({9, 9, 9});
    // An infinite life gives no finite end to aim at, so no ray is cast and the indicator keeps
    // its (9, 9, 9).
    Fire({.life = kInfinity}, {0, 0, 0}, 1 << kWallLayer, endless);
    TestBullet& hitter = Fire({.life = 2.0f, .speed = 10.0f}, {1, 0, 0}, 1 << kWallLayer, hitting);
    Fire({.life = 2.0f, .speed = 10.0f}, {2, 0, 0}, 1 << kEmptyLayer, missing);
    // A tick of zero length carries out the requests while the bullets are still at their starts.
    Engine::FrameLoop::Step(0.0f);
    ExpectNear(endless.GetTransform().Position(), {9, 9, 9}, 0.0f);
    ExpectNear(hitting.GetTransform().Position(), {1, 0, 4.5f});
    ExpectNear(missing.GetTransform().Position(), {2, 0, 20});  // nothing hit: the target position
    EXPECT_EQ(system->predicationIndicatorTransforms.Length(), 0u) << "emptied at the end of the tick";

    // The explosion waits for the next tick, which also drops this bullet's request; the other two
    // of the three stay. An indicator moved by hand afterwards must then stay where it was put.
    Ext::DeferredExplodeManually(hitter);
    Engine::FrameLoop::Step(0.25f);
    EXPECT_TRUE(system->predicationCacheIndex.size() == 2u);
    hitting.GetTransform().SetPosition({7, 7, 7});
    Engine::FrameLoop::Step(0.25f);
    ExpectNear(hitting.GetTransform().Position(), {7, 7, 7}, 0.0f);
}

TEST_F(BulletJobSystemPredicationTest, HitAtDistanceZeroIsPassedOver) {
    // The first ray starts in this wall and meets it at distance zero, which must not count as the
    // impact. The rays start 4 units apart, so the third runs from z = 8 to 12 and finds the face
    // at 9.5.
    MakeWall({0, 0, 0}, {2, 2, 2});     // the bullet starts inside
    MakeWall({0, 0, 10}, {2, 2, 1});    // front face at z = 9.5
    Engine::SceneObject& indicator = Indicator({9, 9, 9});
    // Curved on paper (b 0), so the 20 units of flight take 20 / 5 + 1 = 5 rays.
    Fire({.path = {{Type::Quadratic, 0, 0}, {}}, .life = 2.0f, .speed = 10.0f}, {0, 0, 0}, 1 << kWallLayer, indicator);
    Engine::FrameLoop::Step(0.0f);
    ExpectNear(indicator.GetTransform().Position(), {0, 0, 9.5f});
}

TEST_F(BulletJobSystemPredicationTest, OneIndicatorOfTwoRequestsFollowsTheLast) {
    MakeWall({0, 0, 5}, {4, 4, 1});
    Engine::SceneObject& shared = Indicator({9, 9, 9});
    Fire({.life = 2.0f, .speed = 10.0f}, {0, 0, 0}, 1 << kWallLayer, shared);
    // Alone, the first request would put the indicator at z = 4.5. This one passes beside the
    // wall, which ends at x = 2, and its target at z = 20 has to be written last.
    Fire({.life = 2.0f, .speed = 10.0f}, {6, 0, 0}, 1 << kWallLayer, shared);
    Engine::FrameLoop::Step(0.0f);
    ExpectNear(shared.GetTransform().Position(), {6, 0, 20});
}

}  // namespace
}  // namespace BulletJob::Testing
