/*
 * Drives the bullet job system one frame at a time and checks what each step does to registered
 * bullets: movement, contact, sweep hits, fading, destruction and slot order. A typical case makes
 * bullets with a setup, registers them, gives them a target, a destination or neither, and then
 * steps the frame loop by times chosen so that positions can be worked out by hand. Results come
 * from the bullets' counters and transforms, and in places from the system's per-slot arrays,
 * indexed by bullet.index. The last case runs one large mixed scene twice and compares the results
 * as raw bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/LogCapture.h"
#include "engine/core/Random.h"
#include "engine/jobs/NativeAllocator.h"
#include "engine/physics/BoxCollider.h"
#include "tests/src/packages/bullet_jobs/BulletTestSupport.h"

namespace BulletJob::Testing {
namespace {

using Ext = BulletJobSystemExtension;
using Type = ProceduralPathType;
using Engine::FrameLoop;

// A mask of 1 << 8 sweeps against walls on this layer; 1 << 9 passes through them.
constexpr int kWallLayer = 8;

class BulletJobSystemTickTest : public BulletFixture {
protected:
    static void Tick(float dt) { FrameLoop::Step(dt); }
    // Counts TempJob allocations that have not been freed yet, so a tick that releases all it took
    // leaves 0.
    static std::int64_t LiveTempJob() { return Engine::NativeAllocator::LiveAllocations(Engine::Allocator::TempJob); }
    static Engine::BoxCollider& MakeWall(glm::vec3 centre, glm::vec3 size) {
        Engine::SceneObject& object = Engine::SceneObject::Create("wall");
        object.SetLayer(kWallLayer);
        object.GetTransform().SetPosition(centre);
        auto& box = object.AddComponent<Engine::BoxCollider>();
        box.SetSize(size);
        return box;
    }
};

// A life of 2 at speed 10 puts the heading 20 ahead. Halfway through, an even pace has covered 20
// * 0.5 = 10, while acceleration 2 has covered 20 * 0.5^2 = 5.
TEST_F(BulletJobSystemTickTest, StraightBulletHeadsAlongItsFacingAndCoversItsLife) {
    struct Row {
        std::string name;
        float acceleration;
        float expectedZ;  // one second into a two-second life
    };
    for (const Row& row : {Row{"even pace", 0.0f, 10.0f}, Row{"acceleration 2 is at a quarter", 2.0f, 5.0f}}) {
        SCOPED_TRACE(row.name);
        const glm::vec3 start(1, 2, 3);
        TestBullet& bullet = MakeBullet({.life = 2.0f, .speed = 10.0f, .acceleration = row.acceleration}, start);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::ClearBulletFollow(bullet);
        // A step of 0 lets the system fill the slot's spawn and heading positions while no time
        // passes, so both can be checked before the bullet moves.
        Tick(0.0f);
        const auto i = static_cast<std::size_t>(bullet.index);
        ExpectNear(system->spawnPosition[i], start);
        ExpectNear(system->headingPositionFallback[i], start + glm::vec3(0, 0, 20));
        Tick(1.0f);
        ExpectNear(bullet.Position(), start + glm::vec3(0, 0, row.expectedZ));
        Ext::UnregisterBulletFromSystem(bullet);
    }
}

TEST_F(BulletJobSystemTickTest, EndOfLifeExplodesFadesAndDestroys) {
    TestBullet& bullet = MakeBullet({.life = 0.5f, .fadeOut = 1.0f, .speed = 10.0f});
    TestBullet& quick = MakeBullet({.life = 0.5f, .fadeOut = 0.0f, .speed = 10.0f});
    for (TestBullet* b : {&bullet, &quick}) {
        Ext::RegisterBulletIntoSystem(*b);
        Ext::ClearBulletFollow(*b);  // or it turns to the system's object from its second tick
    }
    Tick(0.0f);
    Tick(0.5f);
    EXPECT_EQ(bullet.explodes, 1);
    EXPECT_TRUE(bullet.fading);
    ExpectNear(bullet.Position(), {0, 0, 5});
    // The index is read after the explosion, because exploding can move bullets between slots. The
    // timer pair holds the time the fade began and its length.
    const auto f = static_cast<std::size_t>(bullet.index);
    EXPECT_EQ(system->fadingOutTimer[f], glm::vec2(system->currentGameTime, 1.0f));
    EXPECT_EQ(bullet.alpha, -1.0f) << "no alpha in the tick of the explosion";

    Tick(0.25f);
    EXPECT_FLOAT_EQ(bullet.alpha, 0.75f);
    EXPECT_EQ(quick.destroys, 1) << "a fade-out time of 0 destroys in the next tick";
    EXPECT_FALSE(quick.fading);
    EXPECT_EQ(quick.index, -1);
    // The tolerance is 0: a fading bullet must hold its place exactly, although its setup still
    // has speed 10.
    ExpectNear(bullet.Position(), {0, 0, 5}, 0.0f);

    Tick(0.5f);
    EXPECT_FLOAT_EQ(bullet.alpha, 0.25f);
    Tick(0.25f);
    EXPECT_EQ(bullet.destroys, 1);
    EXPECT_EQ(bullet.index, -1);
    EXPECT_FALSE(bullet.fading);
    EXPECT_EQ(bullet.explodes, 1);

    // A negative life never ends by time, and explodes at once by contact with its own position.
    TestBullet& negative = MakeBullet({.life = -1.0f});
    Ext::RegisterBulletIntoSystem(negative);
    Tick(0.25f);
    EXPECT_EQ(negative.explodes, 1);
}

TEST_F(BulletJobSystemTickTest, ManualExplosionWithoutDestroyWinsOverContact) {
    TestBullet& bullet = MakeBullet({.life = 5.0f, .contactRange = 100.0f});
    Ext::RegisterBulletIntoSystem(bullet);
    // The false asks for an explosion without destruction, so the bullet does not fade and keeps
    // slot 0. The contact range of 100 would set off an explosion in the same tick; a count of 1
    // shows that the two do not add up.
    Ext::DeferredExplodeManually(bullet, false);
    Tick(0.25f);
    EXPECT_EQ(bullet.explodes, 1);
    EXPECT_FALSE(bullet.fading);
    EXPECT_EQ(bullet.index, 0);
    // The tick that serves a request must also take it off the list, or the bullet would explode
    // again in the next tick.
    EXPECT_TRUE(system->manuallyExplosionCacheIndex.empty());
}

TEST_F(BulletJobSystemTickTest, SweepHitExplodesAtTheHitPoint) {
    MakeWall({0, 0, 0.8f}, {4, 4, 1});  // front face at z = 0.3
    TestBullet& bullet = MakeBullet({.life = 10.0f, .speed = 4.0f, .mask = 1 << kWallLayer});
    // This bullet starts 1 to the side, still inside the wall's x range of -2 to 2, so its step
    // crosses the same face and only the mask tells the two apart.
    TestBullet& blind = MakeBullet({.life = 10.0f, .speed = 4.0f, .mask = 1 << (kWallLayer + 1)}, {1, 0, 0});
    for (TestBullet* b : {&bullet, &blind}) {
        Ext::RegisterBulletIntoSystem(*b);
        Ext::ClearBulletFollow(*b);
    }
    Tick(0.0f);
    EXPECT_EQ(bullet.explodes, 0);
    Tick(0.25f);  // a step of 1.0 through the face
    EXPECT_EQ(bullet.explodes, 1);
    EXPECT_TRUE(bullet.fading);
    // The unhindered step would end at z = 1.0; the hit places the bullet on the face instead.
    ExpectNear(bullet.Position(), {0, 0, 0.3f});
    EXPECT_EQ(blind.explodes, 0) << "other layers are not hit";
    EXPECT_EQ(system->collisionSafeBulletCount, 1);
}

// The bullets stand in slots 0, 1 and 2. Taking out slot 0 brings the last bullet, the one without
// a mask, into it, which the assertion on its index confirms before the rest of the test relies on
// it.
TEST_F(BulletJobSystemTickTest, OnlyThisTicksStepsAreSwept) {
    TestBullet& leaving = MakeBullet({.life = 10.0f, .speed = 4.0f, .mask = 1 << kWallLayer});
    TestBullet& safe = MakeBullet({.life = 10.0f, .speed = 4.0f, .mask = 1 << kWallLayer}, {10, 0, 0});
    TestBullet& plain = MakeBullet({.life = 10.0f, .speed = 4.0f}, {20, 0, 0});
    for (TestBullet* b : {&leaving, &safe, &plain}) {
        Ext::RegisterBulletIntoSystem(*b);
        Ext::ClearBulletFollow(*b);
    }
    Tick(0.0f);
    Tick(0.25f);  // steps of 1.0 through open space
    ASSERT_EQ(leaving.explodes, 0);
    // The plain bullet takes the leaving one's slot, and a wall stands across the leaving one's
    // last step: only steps taken in a tick are swept, not what an earlier tick left in a slot.
    Ext::UnregisterBulletFromSystem(leaving);
    ASSERT_EQ(plain.index, 0);
    // The wall spans z 0.4 to 0.6 and x -2 to 2, so it cuts the old step from z = 0 to 1 at x = 0.
    // The two remaining bullets fly at x = 10 and 20, out of its reach, and a hit could only come
    // from a stale sweep.
    MakeWall({0, 0, 0.5f}, {4, 4, 0.2f});
    for (int frame = 0; frame < 3; ++frame) Tick(0.25f);
    EXPECT_EQ(plain.explodes, 0) << "an earlier tick's sweep was cast again";
    EXPECT_EQ(safe.explodes, 0);
}

// The requests arrive as 1, 4 but must be served as 4, 1. A freed place is filled from the far
// end, so serving 1 first would move bullet 4 and make the waiting index 4 point at another
// bullet. Going down, 4 leaves first, and then bullet 3 fills place 1.
TEST_F(BulletJobSystemTickTest, ExplosionsAreHandledFromTheHighestIndexDown) {
    std::vector<TestBullet*> bullets;
    std::vector<int> order;
    for (int k = 0; k < 5; ++k) {
        TestBullet& bullet = MakeBullet({.life = 5.0f});
        // k is captured by value since each callback runs after the loop has moved on; order is
        // shared by reference.
        bullet.onExplode = [&order, k] { order.push_back(k); };
        Ext::RegisterBulletIntoSystem(bullet);
        bullets.push_back(&bullet);
    }
    Ext::DeferredExplodeManually(*bullets[1]);
    Ext::DeferredExplodeManually(*bullets[4]);
    Tick(0.25f);
    EXPECT_EQ(order, (std::vector<int>{4, 1}));
    EXPECT_EQ(bullets[3]->index, 1);
    EXPECT_TRUE(bullets[1]->fading && bullets[4]->fading);
}

// At 0.25 s a tick, speed 4 gives steps of 1 and speed 2 steps of 0.5, and endless bullets move in
// their very first tick. After 17 ticks the first could have gone 17 units, past its target at z =
// 10, and the second 8.5, past its point at z = 6, so both must have exploded by contact on the
// way.
TEST_F(BulletJobSystemTickTest, EndlessBulletsFlyStraightStepsUntilContact) {
    TestTarget& target = MakeTarget({0, 0, 10});
    TestBullet& homing = MakeBullet({.life = kInfinity, .speed = 4.0f, .contactRange = 0.5f});
    TestBullet& cleared = MakeBullet({.life = kInfinity, .speed = 2.0f, .contactRange = 0.5f}, {5, 0, 0});
    Ext::RegisterBulletIntoSystem(homing);
    Ext::RegisterBulletIntoSystem(cleared);
    Ext::SetBulletFollow(homing, target);
    Ext::ClearBulletFollow(cleared);
    for (int frame = 1; frame <= 5; ++frame) {
        Tick(0.25f);
        ExpectNear(homing.Position(), {0, 0, static_cast<float>(frame)});
    }
    ExpectNear(homing.GetTransform().Forward(), {0, 0, 1});
    for (int frame = 0; frame < 12; ++frame) Tick(0.25f);
    EXPECT_EQ(homing.explodes, 1);
    EXPECT_LE(homing.Position().z, 10.0f);
    EXPECT_EQ(cleared.explodes, 1) << "the point safeDestroyTime * speed ahead is reached";
    ExpectNear(cleared.Position(), {5, 0, 6}, 0.5f);
}

// The holders are turned and scaled unevenly, so a step applied in local space would change both
// direction and length. In world space each tick still adds exactly 4 * 0.25 = 1 along z, at
// either depth.
TEST_F(BulletJobSystemTickTest, BulletsUnderMovedTurnedAndScaledParentsStepInWorldSpace) {
    struct Row {
        std::string name;
        int depth;  // parents above the bullet
    };
    for (const Row& row : {Row{"one parent", 1}, Row{"two levels", 2}}) {
        SCOPED_TRACE(row.name);
        Engine::Transform* parent = nullptr;
        for (int level = 0; level < row.depth; ++level) {
            Engine::Transform& holder = Engine::SceneObject::Create("holder").GetTransform();
            holder.SetParent(parent, false);
            holder.SetLocalPositionAndRotation({3, -1, 2}, glm::angleAxis(glm::radians(70.0f), glm::normalize(glm::vec3(1, 2, 0))));
            holder.SetLocalScale({2, 0.5f, 1.5f});
            parent = &holder;
        }
        const glm::vec3 start(4, 1, -2);
        TestTarget& target = MakeTarget(start + glm::vec3(0, 0, 10));
        TestBullet& bullet = MakeBullet({.life = kInfinity, .speed = 4.0f, .contactRange = 0.5f});
        bullet.GetTransform().SetParent(parent, false);
        // The world position is set after the parent, so that start is where the bullet really
        // stands and the target lies straight ahead of it.
        bullet.GetTransform().SetPosition(start);
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::SetBulletFollow(bullet, target);
        for (int frame = 1; frame <= 4; ++frame) {
            Tick(0.25f);
            ExpectNear(bullet.Position(), start + glm::vec3(0, 0, static_cast<float>(frame)), 1e-3f);
        }
        ExpectNear(bullet.GetTransform().Forward(), {0, 0, 1}, 1e-3f);
        Ext::UnregisterBulletFromSystem(bullet);
    }
}

TEST_F(BulletJobSystemTickTest, BulletsMovedByAnEarlierBulletReadTheirPoseAfterItsWrite) {
    // Straight endless bullets along +z, the first at speed 4 and the second at speed 2 (1 and
    // 0.5 units a tick): the second moves on from where the first one's move took it.
    struct Row {
        std::string name;
        bool sameTransform;  // the second bullet's transform is the first one's; else its child
    };
    for (const Row& row : {Row{"child of the first bullet", false}, Row{"on the first bullet's transform", true}}) {
        SCOPED_TRACE(row.name);
        TestBullet& first = MakeBullet({.life = kInfinity, .speed = 4.0f});
        TestBullet* second = nullptr;
        if (row.sameTransform) {
            second = &first.Owner().AddComponent<TestBullet>();
        } else {
            second = &MakeBullet();
            second->GetTransform().SetParent(&first.GetTransform(), false);
            second->GetTransform().SetLocalPosition({5, 0, 0});
        }
        // Neither branch has given the second bullet this setup, so it is assigned here, before
        // registration.
        second->setup = {.life = kInfinity, .speed = 2.0f};
        Ext::RegisterBulletIntoSystem(first);
        Ext::RegisterBulletIntoSystem(*second);
        // The expected positions hold only if the first bullet has the lower index and so is moved
        // first.
        ASSERT_LT(first.index, second->index);
        Ext::ClearBulletFollow(first);
        Ext::ClearBulletFollow(*second);
        const glm::vec3 offset = row.sameTransform ? glm::vec3(0.0f) : glm::vec3(5, 0, 0);
        for (int frame = 1; frame <= 3; ++frame) {
            Tick(0.25f);
            // On a shared transform both moves add up, 1 + 0.5 = 1.5 a tick, and both bullets
            // report it. With a child, the first advances by 1 alone and carries the second along,
            // which adds its own 0.5.
            ExpectNear(first.Position(), row.sameTransform ? glm::vec3(0, 0, 1.5f * static_cast<float>(frame))
                                                           : glm::vec3(0, 0, static_cast<float>(frame)));
            ExpectNear(second->Position(), offset + glm::vec3(0, 0, 1.5f * static_cast<float>(frame)));
        }
        Ext::UnregisterBulletFromSystem(*second);
        Ext::UnregisterBulletFromSystem(first);
    }
}

// The radius shrinks as 2 * (log10(1 - t) + 1), with t the share of the life of 10 that has
// passed. At t = 0 it is 2, at 0.45 it is about 1.48, and at 0.9 log10(0.1) = -1 makes it 0, so
// the bullet is on its target a second before its life ends.
TEST_F(BulletJobSystemTickTest, InversePolarCirclesInOntoItsTarget) {
    TestTarget& target = MakeTarget({5, 1, 5});
    TestBullet& bullet = MakeBullet({.path = {{Type::InversePolarCoordinate, 2, 1}, {}}, .life = 10.0f});
    Ext::RegisterBulletIntoSystem(bullet);
    Ext::SetBulletFollow(bullet, Engine::Ref<Engine::Transform>(&target.GetTransform()));
    Tick(0.0f);
    ExpectNear(bullet.Position(), {7, 1, 5});  // radius 2 at one full turn
    Tick(4.5f);
    EXPECT_NEAR(glm::length(bullet.Position() - glm::vec3(5, 1, 5)), 2.0f * static_cast<float>(std::log10(0.55) + 1.0), 1e-4f);
    Tick(4.5f);
    ExpectNear(bullet.Position(), {5, 1, 5});
    EXPECT_EQ(bullet.explodes, 0) << "polar bullets never explode by contact";
}

// This bullet gets no target, no destination and no clearing call. Its first tick only sets it up,
// heading 10 * 1 = 10 ahead. In the second, 0.25 of 10 s has passed, and 2.5 percent of the way to
// z = -50 is -1.25, below the limit of -1.
TEST_F(BulletJobSystemTickTest, BulletLeftOnThePlaceholderTurnsToTheSystemObject) {
    system->GetTransform().SetPosition({0, 0, -50});
    TestBullet& bullet = MakeBullet({.life = 10.0f, .speed = 1.0f});
    Ext::RegisterBulletIntoSystem(bullet);
    Tick(0.25f);
    const auto i = static_cast<std::size_t>(bullet.index);
    EXPECT_GT(system->headingPositionFallback[i].z, 9.0f) << "first tick: heading straight ahead";
    EXPECT_NEAR(bullet.Position().z, 0.0f, 1e-3f);
    Tick(0.25f);
    EXPECT_LT(bullet.Position().z, -1.0f) << "second tick: toward the system's object";
}

TEST_F(BulletJobSystemTickTest, DestinationWithNoTimeLeftWritesOnlyFinitePositions) {
    TestBullet& bullet = MakeBullet({.life = 1.0f, .speed = 4.0f});
    Ext::RegisterBulletIntoSystem(bullet);
    Ext::ClearBulletFollow(bullet);
    Tick(0.0f);
    Tick(0.5f);
    // The new destination comes halfway through the life of 1, and the next step lands exactly on
    // its end. Dividing by the time left there would mean dividing by 0, hence the finiteness
    // check before the position is compared.
    Ext::SetBulletDestination(bullet, {0, 0, 100});
    Tick(0.5f);  // now equals the estimated death time exactly
    const glm::vec3 at = bullet.Position();
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z));
    ExpectNear(at, {0, 0, 100});
    EXPECT_EQ(bullet.explodes, 1);
}

// A path straight up has no sideways direction to bend the curve toward, so the quadratic offset
// is dropped: halfway through the life the bullet is at 10 * 0.5 = 5 on the plain line.
TEST_F(BulletJobSystemTickTest, VerticalFlightFallsBackToTheStraightLineAndKeepsItsFacing) {
    const glm::quat facing = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
    TestBullet& bullet = MakeBullet({.path = {{Type::Quadratic, 0.2f, 3.0f}, {}}, .life = 1.0f}, {0, 0, 0}, facing);
    Ext::RegisterBulletIntoSystem(bullet);
    Ext::SetBulletDestination(bullet, {0, 10, 0});
    Tick(0.0f);
    Tick(0.5f);
    ExpectNear(bullet.Position(), {0, 5, 0});
    const glm::quat kept = bullet.GetTransform().Rotation();
    // The absolute value is needed because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(glm::dot(kept, facing)), 1.0f, 1e-5f) << "no look rotation along a vertical step";
}

// The contact range of 100 makes both bullets explode in the same tick. The exception must end up
// in the log and not leave Tick, and the bullet that threw still counts its explosion.
TEST_F(BulletJobSystemTickTest, ThrowingExplosionIsLoggedAndTheOthersRun) {
    TestBullet& first = MakeBullet({.contactRange = 100.0f});
    TestBullet& second = MakeBullet({.contactRange = 100.0f});
    first.onExplode = [] { throw std::runtime_error("boom failed"); };
    Ext::RegisterBulletIntoSystem(first);
    Ext::RegisterBulletIntoSystem(second);
    Engine::LogCapture capture;
    Tick(0.25f);
    EXPECT_TRUE(capture.AnyContains("boom failed"));
    EXPECT_EQ(first.explodes, 1);
    EXPECT_EQ(second.explodes, 1);
}

TEST_F(BulletJobSystemTickTest, PerFrameContainersAreFreedAfterEveryTick) {
    MakeWall({0, 0, 3}, {20, 20, 1});
    TestTarget& target = MakeTarget({0, 0, 8});
    Engine::SceneObject& indicator = Engine::SceneObject::Create("indicator");
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < 12; ++k) {
        TestBullet& bullet = MakeBullet({.path = {{Type::Quadratic, 0.2f, 2.0f}, {}}, .life = 1.0f, .fadeOut = 0.5f,
                                         .mask = k % 2 == 0 ? 1 << kWallLayer : 0},
                                        {static_cast<float>(k), 0, 0});
        // Registering again from the destroy callback keeps all twelve bullets in play for the 20
        // ticks, so the allocation count is taken in ticks that mix spawning, sweeping, exploding
        // and fading.
        bullet.onDestroy = [&bullet] { Ext::RegisterBulletIntoSystem(bullet); };
        Ext::RegisterBulletIntoSystem(bullet);
        Ext::SetBulletFollow(bullet, target);
        Ext::PredicateCollisionPoint(bullet, 1 << kWallLayer, &indicator.GetTransform());
        bullets.push_back(&bullet);
    }
    for (int frame = 0; frame < 20; ++frame) {
        Tick(0.25f);
        EXPECT_EQ(LiveTempJob(), 0) << "frame " << frame;
    }
    for (TestBullet* bullet : bullets) EXPECT_GE(bullet->destroys, 1);

    // An exception leaves the destroy handling early, and the tick must free its containers all
    // the same. Six ticks cover 1.5 s, enough for the explosion and the 0.5 s fade before the
    // callback throws.
    bullets[0]->onDestroy = [] { throw std::runtime_error("destroy failed"); };
    Ext::DeferredExplodeManually(*bullets[0]);
    Engine::LogCapture capture;
    for (int frame = 0; frame < 6; ++frame) {
        Tick(0.25f);
        EXPECT_EQ(LiveTempJob(), 0) << "frame " << frame;
    }
    EXPECT_TRUE(capture.AnyContains("destroy failed"));
}

// One scenario of every kind of bullet, run inline and on eight workers.
std::vector<float> RunMixedScenario(int workers) {
    // Both runs must start from the same empty world and the same random state, or they would
    // differ for reasons other than the worker count.
    FrameLoop::ResetWorld();
    Engine::Random::InitState(2024);
    Engine::JobScheduler::SetWorkerCount(workers);
    WarmUpBulletSystem();
    std::vector<float> out;
    for (int w = 0; w < 4; ++w) {
        Engine::SceneObject& wall = Engine::SceneObject::Create("wall");
        wall.SetLayer(kWallLayer);
        // The walls stand at x = -9, -3, 3 and 9 and are 3 wide, leaving gaps of 3, so some
        // bullets meet a wall on the way to z = 20 and others pass.
        wall.GetTransform().SetPosition({static_cast<float>(w * 6 - 9), 0, 12});
        wall.AddComponent<Engine::BoxCollider>().SetSize({3, 6, 1});
    }
    std::vector<Engine::SceneObject*> targets;
    std::vector<TestTarget*> targetComponents;
    for (int t = 0; t < 8; ++t) {
        Engine::SceneObject& object = Engine::SceneObject::Create("target");
        object.GetTransform().SetPosition({static_cast<float>(t * 3 - 12), 1, 20});
        targetComponents.push_back(&object.AddComponent<TestTarget>());
        targets.push_back(&object);
    }
    std::vector<Engine::SceneObject*> indicators;
    for (int k = 0; k < 6; ++k) indicators.push_back(&Engine::SceneObject::Create("indicator"));
    const Type kinds[] = {Type::None,   Type::Gravity, Type::Quadratic, Type::Bezier, Type::InverseBezier, Type::Sin,
                          Type::Line, Type::Parabola, Type::PolarCoordinate, Type::InversePolarCoordinate, Type::Round};
    // Half the bullets sit under shared pool objects: those under one root are written together.
    std::vector<Engine::Transform*> pools;
    for (int p = 0; p < 5; ++p) {
        Engine::SceneObject& pool = Engine::SceneObject::Create("pool");
        pool.GetTransform().SetPosition({0, 0.5f * static_cast<float>(p), 0});
        pools.push_back(&pool.GetTransform());
    }
    std::vector<TestBullet*> bullets;
    for (int k = 0; k < 300; ++k) {
        BulletSetup setup;
        setup.path.x = {kinds[k % 11], 0.2f + 0.05f * static_cast<float>(k % 3), 2.0f};
        // The y path cycles through the first eight kinds only, so polar and round paths appear on
        // x alone. k % 11 with (k / 11) % 8 goes through all 88 pairs once by k = 87.
        setup.path.y = {kinds[(k / 11) % 8], -0.1f, 1.5f};
        // The run lasts 90 / 60 = 1.5 s and finite lives go from 1.0 to 1.8, so some bullets end
        // by time and others are still flying at the end.
        setup.life = k % 17 == 0 ? kInfinity : 1.0f + 0.1f * static_cast<float>(k % 9);
        setup.fadeOut = 0.2f * static_cast<float>(k % 3);
        setup.speed = 5.0f + static_cast<float>(k % 7);
        setup.acceleration = k % 5 == 0 ? 2.0f : 0.0f;
        setup.contactRange = 0.3f;
        setup.mask = k % 4 == 0 ? 1 << kWallLayer : 0;
        Engine::SceneObject& object =
            Engine::SceneObject::Create("bullet", k % 2 == 0 ? pools[static_cast<std::size_t>(k % 5)] : nullptr);
        object.GetTransform().SetPositionAndRotation({static_cast<float>(k % 20) - 10, 0, 0},
                                                     glm::angleAxis(0.01f * static_cast<float>(k), glm::vec3(0, 1, 0)));
        TestBullet& bullet = object.AddComponent<TestBullet>();
        bullet.setup = setup;
        bullet.onDestroy = [&bullet] { Ext::RegisterBulletIntoSystem(bullet); };
        Ext::RegisterBulletIntoSystem(bullet);
        // A third of the bullets follow a target, a third get a fixed destination, and those with
        // k % 3 == 2 are left as registered.
        if (k % 3 == 0) Ext::SetBulletFollow(bullet, *targetComponents[static_cast<std::size_t>(k % 8)]);
        if (k % 3 == 1) Ext::SetBulletDestination(bullet, {static_cast<float>(k % 5), 2, 15});
        if (k % 50 == 0) Ext::PredicateCollisionPoint(bullet, 1 << kWallLayer, &indicators[static_cast<std::size_t>(k / 50)]->GetTransform());
        bullets.push_back(&bullet);
    }
    for (int frame = 0; frame < 90; ++frame) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            targets[t]->GetTransform().SetPosition(
                {static_cast<float>(t * 3) - 12 + std::sin(0.1f * static_cast<float>(frame)), 1, 20});
        }
        // Target 2 turns invalid in mid-flight, while bullets such as k = 18 (18 % 3 = 0, 18 % 8 =
        // 2) have been told to follow it.
        if (frame == 40) targetComponents[2]->valid = false;
        // Requests alternate between exploding with destruction (frames 0, 20, 40...) and without
        // it (10, 30, 50...).
        if (frame % 10 == 0) Ext::DeferredExplodeManually(*bullets[static_cast<std::size_t>(frame)], frame % 20 == 0);
        FrameLoop::Step(1.0f / 60.0f);
    }
    for (TestBullet* bullet : bullets) {
        const glm::vec3 p = bullet->Position();
        const glm::quat q = bullet->GetTransform().Rotation();
        // Ten floats per bullet, with the explosion count at offset 7; the caller's sum depends on
        // this layout and on the 6 * 3 = 18 indicator floats that follow.
        out.insert(out.end(), {p.x, p.y, p.z, q.w, q.x, q.y, q.z, static_cast<float>(bullet->explodes),
                               static_cast<float>(bullet->index), bullet->alpha});
    }
    for (Engine::SceneObject* indicator : indicators) {
        const glm::vec3 p = indicator->GetTransform().Position();
        out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
}

TEST_F(BulletJobSystemTickTest, MixedScenarioIsBitIdenticalInlineAndOnEightWorkers) {
    const std::vector<float> inlineRun = RunMixedScenario(0);
    const std::vector<float> parallelRun = RunMixedScenario(8);
    // This must stop the test on a mismatch, because memcmp reads the first run's length from both
    // buffers.
    ASSERT_EQ(inlineRun.size(), parallelRun.size());
    EXPECT_EQ(std::memcmp(inlineRun.data(), parallelRun.data(), inlineRun.size() * sizeof(float)), 0);
    float explosions = 0;
    // 300 bullets give 3000 floats; leaving out the last 18 keeps the sum off the indicator
    // positions.
    for (std::size_t k = 7; k < inlineRun.size() - 18; k += 10) explosions += inlineRun[k];
    EXPECT_GT(explosions, 100.0f) << "the scenario exercises explosions";
}

}  // namespace
}  // namespace BulletJob::Testing
