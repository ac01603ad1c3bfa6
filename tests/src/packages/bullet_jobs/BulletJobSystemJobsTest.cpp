// Placement by path kind, through whole ticks: expected values are worked out from the path
// formulas here, independently of the jobs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/FrameLoop.h"
#include "tests/src/packages/bullet_jobs/BulletTestSupport.h"

namespace BulletJob::Testing {
namespace {

using Ext = BulletJobSystemExtension;
using Type = ProceduralPathType;
using Engine::FrameLoop;

/// Facing +x: the flight frame's right is -z and its up is +y.
const glm::quat kFacingX = glm::angleAxis(1.5707963f, glm::vec3(0, 1, 0));

class BulletJobSystemJobsTest : public BulletFixture {
protected:
    const BulletJobSystem::BulletInfo& Info(const TestBullet& bullet) const {
        return system->bulletInfos[static_cast<std::size_t>(bullet.index)];
    }
    glm::vec3 Spawn(const TestBullet& bullet) const { return system->spawnPosition[static_cast<std::size_t>(bullet.index)]; }
};

TEST_F(BulletJobSystemJobsTest, CurvedPathsScaleTheirOffsetsByTheBulletsOwnBias) {
    struct Row {
        std::string name;
        ProceduralPathXY path;
        float offsetX;  // x.Evaluate(0.25) before the bias
        float offsetY;  // y.Evaluate(0.25) before the bias
        bool drawsX;
        bool drawsY;
    };
    const Row rows[] = {
        {"quadratic sideways", {{Type::Quadratic, 0.25f, 2.0f}, {}}, 2.0f * (0.5f * 0.75f), 0.0f, true, false},
        {"bezier up", {{}, {Type::Bezier, -0.25f, 1.0f}}, 0.0f, 2.0f * 0.0625f * (1.0f - 0.0625f), false, true},
        {"inverse bezier and quadratic",
         {{Type::InverseBezier, 0.3f, 1.0f}, {Type::Quadratic, -0.2f, 2.0f}},
         2.0f * 0.5625f * (1.0f - 0.5625f), 2.0f * (0.5f * 0.75f), true, true},
        {"gravity and parabola keep bias 1", {{Type::Gravity, 2.0f, 1.0f}, {Type::Parabola, 1.0f, 0.0f}},
         0.125f + 0.25f, 1.0f - 0.25f, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const glm::vec3 start(3, 1, -2);
        TestBullet& bullet = MakeBullet({.path = row.path, .life = 2.0f, .speed = 10.0f}, start, kFacingX);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::ClearBulletFollow(bullet);
        const glm::vec2 bias = Info(bullet).pathBias;
        // A drawn bias lies strictly inside (0.1, 0.9) in magnitude for these a values.
        EXPECT_EQ(std::fabs(bias.x) > 0.1f && std::fabs(bias.x) < 0.9f, row.drawsX) << bias.x;
        EXPECT_EQ(std::fabs(bias.y) > 0.1f && std::fabs(bias.y) < 0.9f, row.drawsY) << bias.y;
        if (!row.drawsX) {
            EXPECT_EQ(bias.x, 1.0f);
        }
        if (!row.drawsY) {
            EXPECT_EQ(bias.y, 1.0f);
        }
        FrameLoop::Step(0.0f);  // anchors S at the start, 20 units of flight along +x
        FrameLoop::Step(0.5f);  // p = 0.25
        const glm::vec3 expected = start + glm::vec3(0.25f * 20.0f, row.offsetY * bias.y, -row.offsetX * bias.x);
        ExpectNear(bullet.Position(), expected);
        Ext::UnregisterBulletFromSystem(bullet);
    }
}

TEST_F(BulletJobSystemJobsTest, FollowAndDestinationReanchorSoTheBulletSitsAtItsProgress) {
    // Life 4 in one-second ticks: progress 0.25 per tick. The bullet flies +z from the origin
    // (5 units a tick) until the new target is given, after `ticksBefore` ticks.
    struct Row {
        std::string name;
        bool destination;
        int ticksBefore;
        glm::vec3 at;     // where it is when the target is given
        glm::vec3 start;  // T - (T - P) / (1 - p), with p the progress of the next tick
        glm::vec3 next;   // one tick later: start + (T - start) * (p + 0.25)
    };
    const glm::vec3 target(10, 0, 10);
    const Row rows[] = {
        {"follow at a quarter", false, 1, {0, 0, 5}, {-10, 0, 0}, {5, 0, 7.5f}},
        {"destination at a half", true, 2, {0, 0, 10}, {-30, 0, 10}, {10, 0, 10}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestBullet& bullet = MakeBullet({.life = 4.0f, .speed = 5.0f});
        Engine::SceneObject& goal = Engine::SceneObject::Create("goal");
        goal.GetTransform().SetPosition(target);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::ClearBulletFollow(bullet);
        FrameLoop::Step(0.0f);
        for (int k = 0; k < row.ticksBefore; ++k) FrameLoop::Step(1.0f);
        ExpectNear(bullet.Position(), row.at);
        if (row.destination) {
            Ext::SetBulletDestination(bullet, target);
        } else {
            Ext::SetBulletFollow(bullet, Engine::Ref<Engine::Transform>(&goal.GetTransform()));
        }
        FrameLoop::Step(1.0f);
        ExpectNear(Spawn(bullet), row.start);
        ExpectNear(bullet.Position(), row.at);  // re-anchoring keeps the bullet where it is
        FrameLoop::Step(1.0f);
        ExpectNear(bullet.Position(), row.next);
        Ext::UnregisterBulletFromSystem(bullet);
    }
}

TEST_F(BulletJobSystemJobsTest, DegeneratePathsLandOnTheTargetOrStayWhereTheyAre) {
    // A sideways line path of offset b, flying from the origin along (1, 0, 1) / sqrt 2.
    struct Row {
        std::string name;
        float speed;
        float offset;
        bool landsOnTarget;  // else it stays where it is
    };
    const Row rows[] = {
        {"a path shorter than a thousandth ends on its target", 0.0002f, 1.0f, true},
        {"an infinite offset is never written", 10.0f, kInfinity, false},
    };
    const glm::quat diagonal = glm::angleAxis(0.78539816f, glm::vec3(0, 1, 0));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestBullet& bullet = MakeBullet(
            {.path = {{Type::Line, 0.0f, row.offset}, {}}, .life = 2.0f, .speed = row.speed, .contactRange = -1.0f},
            glm::vec3(0.0f), diagonal);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::ClearBulletFollow(bullet);
        // Anchored at the first tick, an eighth into the life: the rest of the flight is ahead.
        const glm::vec3 target = diagonal * glm::vec3(0, 0, row.speed * 2.0f * 0.875f);
        for (int frame = 0; frame < 3; ++frame) {
            FrameLoop::Step(0.25f);
            ExpectNear(bullet.Position(), row.landsOnTarget ? target : glm::vec3(0.0f), 1e-6f);
        }
        Ext::UnregisterBulletFromSystem(bullet);
    }
}

TEST_F(BulletJobSystemJobsTest, CirclingPathsSpiralOutOrKeepTheirRadiusAndAddTheUpOffset) {
    // Half a turn over the life of 10 s; the up path is a quadratic with b 4 and its own bias.
    struct Row {
        std::string name;
        Type type;
    };
    const glm::vec3 target(5, 1, 5);
    for (const Row& row : {Row{"outward spiral", Type::PolarCoordinate}, Row{"fixed radius", Type::Round}}) {
        SCOPED_TRACE(row.name);
        TestBullet& bullet = MakeBullet({.path = {{row.type, 2.0f, 0.5f}, {Type::Quadratic, 0.25f, 4.0f}}, .life = 10.0f});
        Engine::SceneObject& centre = Engine::SceneObject::Create("centre");
        centre.GetTransform().SetPosition(target);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::SetBulletFollow(bullet, Engine::Ref<Engine::Transform>(&centre.GetTransform()));
        const float biasY = Info(bullet).pathBias.y;
        EXPECT_NE(biasY, 1.0f);
        EXPECT_EQ(Info(bullet).contactRange, -1.0f);
        const auto expectedAt = [&](double u) {
            const double w = std::clamp(std::log10(u) + 1.0, 0.0, 1.0);
            const double angle = w * (0.5 * 360.0 * 0.017453292);
            const double radius = 2.0 * (row.type == Type::Round ? 1.0 : w);
            const double up = 4.0 * (2.0 * u * (1.0 - u)) * biasY;
            return glm::vec3(static_cast<float>(target.x + radius * std::cos(angle)), static_cast<float>(target.y + up),
                             static_cast<float>(target.z + radius * std::sin(angle)));
        };
        const float steps[] = {0.0f, 1.0f, 1.5f, 2.5f, 2.5f};  // u = 0, 0.1, 0.25, 0.5, 0.75
        double u = 0.0;
        for (float dt : steps) {
            FrameLoop::Step(dt);
            u += static_cast<double>(dt) / 10.0;
            ExpectNear(bullet.Position(), expectedAt(u));
        }
        EXPECT_EQ(bullet.explodes, 0) << "circling bullets never explode by contact";
        Ext::UnregisterBulletFromSystem(bullet);
    }
}

}  // namespace
}  // namespace BulletJob::Testing
