// The bullet system's late tick with a game-like mix of bullets (60 % finite-life curved paths,
// 25 % homing on 64 circling targets, 10 % line or sine, 5 % circling; a collision-safe share of
// 0, 10 or 100 % against 1,024 static boxes; 16 prediction requests; destroyed bullets respawn),
// at 1, 2, 4 and 8 workers and inline (0), against a naive single-threaded version (one heap
// object per bullet with a virtual update, one raycast per collision-safe bullet) and a
// STREAM-style roofline that moves the same bytes per bullet. Per-tick median and p95 are
// counters; allocs/tick counts heap allocations inside the tick (the physics layer's once-a-frame
// collider snapshot is synced before the tick, outside the timed part).
//   build/release/bin/velto_bullet_jobs_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/velto_bullet_jobs_bench --benchmark_min_time=0.01s   (CI smoke)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeArray.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletJobSystemExtension.h"

namespace {

using BulletJob::BulletJobSystem;
using BulletJob::BulletJobSystemExtension;
using BulletJob::ProceduralPath;
using BulletJob::ProceduralPathType;
using BulletJob::ProceduralPathXY;
using Clock = std::chrono::steady_clock;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kWallLayer = 8;
constexpr int kTargets = 64;
constexpr int kBoxesPerSide = 32;  // 1,024 boxes
constexpr float kArena = 200.0f;
constexpr int kPredictions = 16;
constexpr int kWarmupTicks = 20;
/// Bullets live under pool objects, as games keep them, each pool a run of consecutive bullets;
/// it also keeps tearing a scene down linear (removing one of a million root objects scans the
/// scene's root list).
constexpr int kPools = 1024;

// Maps a bullet index to a pool in proportion to the count: of 1,000,000 bullets, number 999,999
// gives 999,999 * 1024 / 1,000,000 = 1023, the last pool. With 100 bullets, number 1 lands in pool
// 10 and most pools stay empty. The 64-bit product keeps counts above two million from
// overflowing, and max() avoids dividing by zero.
std::size_t PoolOf(int bullet, int count) {
    return static_cast<std::size_t>(static_cast<std::int64_t>(bullet) * kPools / std::max(count, 1));
}

// The variable is read once and the answer kept. Any value other than "0" turns smoke mode on,
// even an empty one.
bool Smoke() {
    static const bool smoke = [] {
        const char* value = std::getenv("VELTO_BENCH_SMOKE");
        return value != nullptr && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

// The kind picks both the follow call in BenchBullet::Launch and the naive class. Curved and
// LineOrSine share NaivePathBullet, through the default case of that switch.
enum class Kind { Curved, Homing, LineOrSine, Polar };

/// Deterministic per-bullet choices.
struct Recipe {
    // A recipe depends only on the bullet's number and the safe share, so the job system and the
    // naive version are given the same bullets.
    Kind kind;
    ProceduralPathXY path;
    float life;
    float speed;
    float contactRange;
    bool collisionSafe;
    int target;
    glm::vec3 start;
    glm::quat facing;
};

Recipe MakeRecipe(int k, int safePercent) {
    // The unsigned product wraps modulo 2^32 on purpose, which scatters neighbouring numbers. u
    // and v are taken from different bits of it and both lie in [0, 1).
    const auto hash = static_cast<std::uint32_t>(k) * 2654435761u;
    const float u = static_cast<float>(hash % 10007) / 10007.0f;
    const float v = static_cast<float>((hash >> 8) % 10009) / 10009.0f;
    Recipe r{};
    // The kind follows k % 100: 0-59 curved, 60-84 homing, 85-94 line or sine, 95-99 circling. A
    // full hundred of consecutive bullets therefore holds the exact mix, and counts that are
    // multiples of 100 keep it.
    const int share = k % 100;
    r.kind = share < 60 ? Kind::Curved : share < 85 ? Kind::Homing : share < 95 ? Kind::LineOrSine : Kind::Polar;
    // 37 shares no factor with 100, so k * 37 % 100 takes each value from 0 to 99 once per hundred
    // bullets and exactly safePercent of them pass. At 10 % these are k = 0, 11, 19, 38, 46, 57,
    // 65, 73, 84 and 92: six curved, three homing, one line or sine and no circling bullet.
    r.collisionSafe = (k * 37) % 100 < safePercent;
    r.target = k % kTargets;
    r.start = {(u - 0.5f) * kArena, 1.0f, (v - 0.5f) * kArena};
    r.facing = glm::angleAxis(u * 6.2831853f, glm::vec3(0, 1, 0));
    r.speed = 10.0f + 10.0f * v;
    r.contactRange = 0.5f;
    r.life = 2.0f + 2.0f * u;
    static const ProceduralPathType curved[] = {ProceduralPathType::Quadratic, ProceduralPathType::Bezier,
                                                ProceduralPathType::InverseBezier, ProceduralPathType::Gravity,
                                                ProceduralPathType::Parabola};
    switch (r.kind) {
        case Kind::Curved:
            r.path = {{curved[k % 5], 0.2f, 3.0f}, {curved[(k / 5) % 5], -0.1f, 2.0f}};
            break;
        case Kind::Homing:
            // A homing bullet does not run out of time; reaching its target or hitting a box ends
            // its flight.
            r.life = std::numeric_limits<float>::infinity();
            break;
        case Kind::LineOrSine:
            r.path = k % 2 == 0 ? ProceduralPathXY{{ProceduralPathType::Line, 1.0f, 0.0f}, {}}
                                : ProceduralPathXY{{ProceduralPathType::Sin, 12.0f, 1.0f}, {}};
            break;
        case Kind::Polar:
            // The cast picks one of three consecutive enum values starting at 8, so reordering
            // ProceduralPathType changes which paths are run here. In the naive version, x.a = 6
            // is the final radius and x.b = 2 the number of turns.
            r.path = {{static_cast<ProceduralPathType>(8 + k % 3), 6.0f, 2.0f}, {ProceduralPathType::Sin, 6.0f, 1.0f}};
            r.life = 3.0f;
            break;
    }
    return r;
}

// The slot doubles as the target's hash code, so slots have to differ between targets. MakeTargets
// assigns them right after AddComponent; until then each one is 0.
class CirclingTarget final : public Engine::Component, public BulletJob::IJobBulletTarget {
public:
    int slot = 0;
    Engine::Ref<Engine::Transform> GetFollowTransform() override { return &GetTransform(); }
    std::int32_t GetTargetHashCode() override { return slot; }
    bool IsTargetValid(std::int32_t hash) override { return hash == slot; }
};

// The targets sit 360 / 64 = 5.625 degrees apart on a circle of radius 50 at height 2. They turn
// half a radian per second, so a lap takes about 12.6 seconds.
glm::vec3 TargetPosition(int slot, float time) {
    const float angle = 6.2831853f * static_cast<float>(slot) / kTargets + 0.5f * time;
    return {50.0f * std::cos(angle), 2.0f, 50.0f * std::sin(angle)};
}

// Connects a scene object to the job system, which reads the flight data through
// GetBulletInformation and hands back the index and fading state. Recipe, target and indicator
// have to be set before the first Launch, because Launch reads all three.
class BenchBullet final : public Engine::Component, public BulletJob::IJobBullet {
public:
    Recipe recipe{};
    CirclingTarget* target = nullptr;
    Engine::Ref<Engine::Transform> indicator;
    int index = -1;
    bool fading = false;

    int BulletIndex() const override { return index; }
    void SetBulletIndex(int i) override { index = i; }
    bool IsBulletFadingOut() const override { return fading; }
    void SetIsBulletFadingOut(bool f) override { fading = f; }
    void SetBulletFadingAlpha(float) override {}
    void GetBulletInformation(Engine::Ref<Engine::Transform>& root, ProceduralPathXY& path, float& life, float& fadeOut,
                              float& speed, float& acceleration, float& contactRange, std::int32_t& mask) override {
        root = &GetTransform();
        path = recipe.path;
        life = recipe.life;
        fadeOut = 0.1f;
        speed = recipe.speed;
        acceleration = 0.0f;
        contactRange = recipe.contactRange;
        // A mask of 0 marks a bullet that needs no collision sweep; the others look only for the
        // wall layer, 1 << 8 = 256.
        mask = recipe.collisionSafe ? 1 << kWallLayer : 0;
    }
    void ExplodeBullet() override {}
    // Launching again instead of destroying the object keeps the population up, so later ticks
    // still work on about the requested number of bullets.
    void DestroyBullet() override { Launch(); }

    /// (Re)starts the bullet at its spawn point: registration, follow status, prediction.
    void Launch() {
        // The transform goes back to the spawn point before registration, so the system does not
        // see the place where the last flight ended.
        GetTransform().SetPositionAndRotation(recipe.start, recipe.facing);
        BulletJobSystemExtension::RegisterBulletIntoSystem(*this);
        // Homing hands over the target itself, with its hash code and validity check. Circling
        // hands over only the transform to move around. The other kinds clear the follow state.
        if (recipe.kind == Kind::Homing) {
            BulletJobSystemExtension::SetBulletFollow(*this, *target);
        } else if (recipe.kind == Kind::Polar) {
            BulletJobSystemExtension::SetBulletFollow(*this, Engine::Ref<Engine::Transform>(&target->GetTransform()));
        } else {
            BulletJobSystemExtension::ClearBulletFollow(*this);
        }
        if (!indicator.IsEmpty()) BulletJobSystemExtension::PredicateCollisionPoint(*this, 1 << kWallLayer, indicator);
    }
};

void MakeBoxes() {
    // The spacing is 200 / 32 = 6.25, so box centres run from -96.875 to 96.875 on both axes.
    // Boxes are 1 wide, which leaves gaps of 5.25, and reach from y = -0.5 to 2.5, across the
    // bullets' spawn height of 1.
    const float spacing = kArena / kBoxesPerSide;
    for (int x = 0; x < kBoxesPerSide; ++x) {
        for (int z = 0; z < kBoxesPerSide; ++z) {
            Engine::SceneObject& box = Engine::SceneObject::Create("box");
            box.SetLayer(kWallLayer);
            box.GetTransform().SetPosition({(static_cast<float>(x) + 0.5f) * spacing - kArena / 2, 1.0f,
                                            (static_cast<float>(z) + 0.5f) * spacing - kArena / 2});
            box.AddComponent<Engine::BoxCollider>().SetSize({1.0f, 3.0f, 1.0f});
        }
    }
}

std::vector<CirclingTarget*> MakeTargets() {
    std::vector<CirclingTarget*> targets;
    for (int t = 0; t < kTargets; ++t) {
        Engine::SceneObject& object = Engine::SceneObject::Create("target");
        object.GetTransform().SetPosition(TargetPosition(t, 0.0f));
        CirclingTarget& target = object.AddComponent<CirclingTarget>();
        target.slot = t;
        targets.push_back(&target);
    }
    return targets;
}

std::vector<Engine::Transform*> MakePools() {
    std::vector<Engine::Transform*> pools;
    for (int p = 0; p < kPools; ++p) pools.push_back(&Engine::SceneObject::Create("pool").GetTransform());
    return pools;
}

// Positions come from the scene clock and not from the previous position, so call this after
// FrameLoop::Step has moved the clock on.
void MoveTargets(const std::vector<CirclingTarget*>& targets) {
    const auto now = static_cast<float>(Engine::Time::TimeSinceSceneLoad());
    for (CirclingTarget* target : targets) target->GetTransform().SetPosition(TargetPosition(target->slot, now));
}

/// The scene of one (bullet count, collision-safe share), kept while consecutive runs share it.
struct PipelineScene {
    // No real count or share is -1, so the first Build does its work even for a count of 0.
    int bullets = -1;
    int safePercent = -1;
    BulletJobSystem* system = nullptr;
    std::vector<CirclingTarget*> targets;

    void Build(int count, int safe) {
        // The worker count is no part of this key. Runs that differ only in workers reuse the
        // scene, and its bullets fly on from where the previous run left them.
        if (count == bullets && safe == safePercent) return;
        Engine::FrameLoop::ResetWorld();
        // The same seed is set in BM_NaiveSingleThreaded, so both versions draw their random
        // numbers from the same starting state.
        Engine::Random::InitState(7);
        // The warm-up has to finish before TryGetSingleton can fetch the system that the rest of
        // the scene and the ticks use.
        BulletJobSystemExtension::WarmupSingletonsOfThisModule().GetResultBlocking(10, kFrame);
        BulletJobSystem::TryGetSingleton(system);
        // The benchmark calls the late tick itself, to time nothing but the tick.
        system->SetEnabled(false);
        MakeBoxes();
        targets = MakeTargets();
        const std::vector<Engine::Transform*> pools = MakePools();
        for (int k = 0; k < count; ++k) {
            Engine::SceneObject& object = Engine::SceneObject::Create("bullet", pools[PoolOf(k, count)]);
            BenchBullet& bullet = object.AddComponent<BenchBullet>();
            bullet.recipe = MakeRecipe(k, safe);
            bullet.target = targets[static_cast<std::size_t>(bullet.recipe.target)];
            // This picks k = 0, 100, 200 and so on up to 1500, which makes 16 requests once there
            // are at least 1,501 bullets. A run of 1,000 has ten and a run of 100 has one. All of
            // these are curved bullets, since k % 100 is 0.
            if (k < kPredictions * 100 && k % 100 == 0) {
                bullet.indicator = &Engine::SceneObject::Create("indicator").GetTransform();
            }
            bullet.Launch();
        }
        bullets = count;
        safePercent = safe;
    }
    /// One frame step and target move (not timed), then the tick (timed, allocations counted).
    double TickSeconds(std::uint64_t& allocations) {
        // The step comes first because it advances the time that MoveTargets reads. Target
        // positions then have to be final before the sync and the tick.
        Engine::FrameLoop::Step(kFrame);
        MoveTargets(targets);
        // The physics layer rebuilds its collider snapshot once a frame, for the frame's first
        // query; that is the frame's cost, not the tick's.
        Engine::Physics::SyncTransforms();
        const std::uint64_t before = Bench::Allocations();
        const auto start = Clock::now();
        system->LateUpdate();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        allocations += Bench::Allocations() - before;
        return seconds;
    }
};

// One scene outlives the single benchmark runs, which lets Build skip work. Code that resets the
// world has to blank this object too, because it holds raw pointers into that world.
PipelineScene& Scene() {
    static PipelineScene scene;
    return scene;
}

void ReportTicks(benchmark::State& state, std::vector<double>& ticks, int bullets, std::uint64_t allocations = 0) {
    if (ticks.empty()) return;
    // Sorts the caller's vector in place; BM_BandwidthRoofline relies on that when it reads the
    // median again afterwards.
    std::sort(ticks.begin(), ticks.end());
    const double median = ticks[ticks.size() / 2];
    // With 300 ticks the index is 285, the 286th fastest. With the 3 ticks of a smoke run it is 2,
    // so p95 is then simply the slowest tick.
    const double p95 = ticks[std::min(ticks.size() - 1, ticks.size() * 95 / 100)];
    state.counters["median_us"] = median * 1e6;
    state.counters["p95_us"] = p95 * 1e6;
    state.counters["bullets"] = bullets;
    state.counters["allocs/tick"] = static_cast<double>(allocations) / static_cast<double>(ticks.size());
    // Bullets one tick of this size moves per millisecond of tick at the median.
    if (bullets > 0) state.counters["bullets/ms"] = static_cast<double>(bullets) / (median * 1e3);
}

void BM_SingletonLateTick(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int safe = static_cast<int>(state.range(1));
    const int workers = static_cast<int>(state.range(2));
    // The worker count is set before Build and the warm-up, so the ticks that settle the system
    // already run on the workers being measured.
    Engine::JobScheduler::SetWorkerCount(workers);
    PipelineScene& scene = Scene();
    scene.Build(bullets, safe);
    std::uint64_t allocations = 0;
    // These 20 ticks let the system's buffers grow and the first bullets spread out. TickSeconds
    // adds to the counter here as well, so it is set back to 0 before the measured ticks.
    for (int k = 0; k < kWarmupTicks; ++k) scene.TickSeconds(allocations);
    allocations = 0;
    std::vector<double> ticks;
    ticks.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const double seconds = scene.TickSeconds(allocations);
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
    }
    ReportTicks(state, ticks, bullets, allocations);
    state.counters["alive"] = static_cast<double>(scene.system->aliveBullets.size());
}

// The naive version: one heap object per bullet, a virtual update, a raycast per sweep.
class NaiveBullet {
public:
    virtual ~NaiveBullet() = default;
    virtual void Update(float now, float dt) = 0;
};

// Holds what the naive kinds share: spawning, the collision sweep and the final move. A subclass
// works out the next point and passes it to Place, which may respawn the bullet.
class NaiveCommon : public NaiveBullet {
public:
    NaiveCommon(const Recipe& r, Engine::Transform& t, Engine::Transform& target) : recipe(r), transform(t), follow(target) {
        Respawn(0.0f);
    }
    void Respawn(float now) {
        transform.SetPositionAndRotation(recipe.start, recipe.facing);
        start = recipe.start;
        // The end point lies speed * life ahead: 15 units a second for 3 seconds gives 45. With a
        // homing bullet's infinite life it is not finite, so only NaivePathBullet may use it.
        end = recipe.start + recipe.facing * glm::vec3(0, 0, recipe.speed * recipe.life);
        born = now;
        bias = recipe.path.GenerateRandomBias();
    }
    bool Sweep(const glm::vec3& from, const glm::vec3& to) const {
        if (!recipe.collisionSafe) return false;
        const glm::vec3 delta = to - from;
        const float length = glm::length(delta);
        Engine::RaycastHit hit;
        // The length test comes first, so a bullet that did not move neither divides by zero nor
        // casts a ray.
        return length > 0.0f && Engine::Physics::Raycast(from, delta / length, hit, length, 1 << kWallLayer);
    }
    void Place(const glm::vec3& from, const glm::vec3& to, float now) {
        const glm::vec3 delta = to - from;
        const float length = glm::length(delta);
        if (length > 0.0f) {
            const glm::vec3 d = delta / length;
            // side, the cross product of d and side, and d form the right, up and forward columns
            // of the rotation. For d = (0, 0, 1), side is (1, 0, 0) and up is (0, 1, 0), which is
            // no rotation.
            const glm::vec3 side = glm::cross(glm::vec3(0, 1, 0), d);
            if (glm::length(side) > 0.0f) transform.SetPositionAndRotation(to, glm::quat_cast(glm::mat3(glm::normalize(side), glm::cross(d, glm::normalize(side)), d)));
        }
        // The sweep covers the step just made. On a hit, Respawn overwrites the new position with
        // the spawn point and restarts the life at now.
        if (Sweep(from, to)) Respawn(now);
    }

    Recipe recipe;
    // The scene owns both transforms, so a naive bullet must not be used after the world is reset.
    Engine::Transform& transform;
    Engine::Transform& follow;
    glm::vec3 start{0.0f}, end{0.0f};
    glm::vec2 bias{1.0f};
    float born = 0.0f;
};

class NaivePathBullet final : public NaiveCommon {
public:
    using NaiveCommon::NaiveCommon;
    void Update(float now, float) override {
        // p runs from 0 at birth to 1 at the end of life. The curves give sideways and upward
        // offsets at p, added to the point p * d along the straight line: with a life of 2
        // seconds, one second after birth is p = 0.5, halfway along.
        const float p = std::min(1.0f, (now - born) / recipe.life);
        const glm::vec3 span = end - start;
        // Division by d needs a span that is not zero. Speed is at least 10 and life at least 2,
        // so d is at least 20. Facing only turns about the vertical axis, so the span stays level
        // and the cross product with up does not vanish.
        const float d = glm::length(span);
        const glm::vec3 f = span / d;
        const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(0, 1, 0), f));
        const glm::vec3 up = glm::cross(f, side);
        const glm::vec3 to = start + side * (recipe.path.x.Evaluate(p) * bias.x) + up * (recipe.path.y.Evaluate(p) * bias.y) + f * (p * d);
        Place(transform.Position(), to, now);
        if (p >= 1.0f) Respawn(now);
    }
};

class NaiveHomingBullet final : public NaiveCommon {
public:
    using NaiveCommon::NaiveCommon;
    void Update(float now, float dt) override {
        const glm::vec3 from = transform.Position();
        const glm::vec3 toTarget = follow.Position() - from;
        const float dist = glm::length(toTarget);
        // Returning here keeps dist above 0.5 for the division below. Speeds stay under 20, so one
        // frame moves less than a third of a unit and a bullet cannot jump across the contact
        // range in one step.
        if (dist <= recipe.contactRange) {
            Respawn(now);
            return;
        }
        Place(from, from + toTarget / dist * recipe.speed * dt, now);
    }
};

class NaivePolarBullet final : public NaiveCommon {
public:
    using NaiveCommon::NaiveCommon;
    void Update(float now, float) override {
        const float u = std::clamp((now - born) / recipe.life, 0.0f, 1.0f);
        // The logarithm is minus infinity at u = 0, and the clamp turns this into 0. w stays 0
        // until u = 0.1, so for the first 0.3 of its 3 seconds the bullet sits on the target. At u
        // = 0.5 w is about 0.70, a radius of 4.2, and at u = 1 it reaches the full radius of 6
        // after two turns.
        const double w = std::clamp(std::log10(static_cast<double>(u)) + 1.0, 0.0, 1.0);
        const double angle = w * recipe.path.x.b * 6.2831853;
        const double radius = recipe.path.x.a * w;
        const glm::vec3 t = follow.Position();
        Place(transform.Position(), {static_cast<float>(t.x + radius * std::cos(angle)), t.y,
                                     static_cast<float>(t.z + radius * std::sin(angle))}, now);
        if (u >= 1.0f) Respawn(now);
    }
};

void BM_NaiveSingleThreaded(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int safe = static_cast<int>(state.range(1));
    // Blanking the shared scene resets its key to -1, so a later pipeline run rebuilds instead of
    // using pointers into the world that the next line clears.
    Scene() = PipelineScene{};  // the naive scene replaces the pipeline's
    Engine::FrameLoop::ResetWorld();
    Engine::Random::InitState(7);
    MakeBoxes();
    std::vector<CirclingTarget*> targets = MakeTargets();
    const std::vector<Engine::Transform*> pools = MakePools();
    std::vector<std::unique_ptr<NaiveBullet>> naive;
    naive.reserve(static_cast<std::size_t>(bullets));
    for (int k = 0; k < bullets; ++k) {
        const Recipe recipe = MakeRecipe(k, safe);
        Engine::Transform& transform =
            Engine::SceneObject::Create("bullet", pools[PoolOf(k, bullets)]).GetTransform();
        Engine::Transform& target = targets[static_cast<std::size_t>(recipe.target)]->GetTransform();
        switch (recipe.kind) {
            case Kind::Homing:
                naive.push_back(std::make_unique<NaiveHomingBullet>(recipe, transform, target));
                break;
            case Kind::Polar:
                naive.push_back(std::make_unique<NaivePolarBullet>(recipe, transform, target));
                break;
            default:
                naive.push_back(std::make_unique<NaivePathBullet>(recipe, transform, target));
                break;
        }
    }
    std::vector<double> ticks;
    // All ticks are timed here, before the benchmark's own loop, so the warm-up can simply be
    // dropped. This needs max_iterations to be known in advance, which the fixed Iterations() at
    // registration provides.
    for (int k = 0; k < kWarmupTicks + static_cast<int>(state.max_iterations); ++k) {
        Engine::FrameLoop::Step(kFrame);
        MoveTargets(targets);
        const auto now = static_cast<float>(Engine::Time::TimeSinceSceneLoad());
        const auto start = Clock::now();
        for (const auto& bullet : naive) bullet->Update(now, kFrame);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (k >= kWarmupTicks) ticks.push_back(seconds);
    }
    std::size_t at = 0;
    // Replays the stored times as manual iteration times, one per iteration. It has to come before
    // ReportTicks, which sorts the vector and loses their order.
    for (auto _ : state) state.SetIterationTime(ticks[at++ % ticks.size()]);
    ReportTicks(state, ticks, bullets);
    // The bullets go before the world does, because they hold references to its transforms.
    naive.clear();
    Engine::FrameLoop::ResetWorld();
}

// The bytes one tick moves per bullet: per-bullet records, marks, target and start points, the
// target-position copy, and each transform read by two jobs and written by one.
struct RooflineIn {
    float v[48];  // 192 B read
};
struct RooflineOut {
    float v[16];  // 64 B written
};

// Element i reads only in[i] and writes only out[i], so workers can take separate ranges without
// locking. The sum uses all 48 input floats, so none of the reads can be dropped.
struct RooflineKernel {
    std::span<const RooflineIn> in;
    std::span<RooflineOut> out;
    void Execute(int i) const {
        const RooflineIn& a = in[static_cast<std::size_t>(i)];
        RooflineOut& o = out[static_cast<std::size_t>(i)];
        for (int k = 0; k < 16; ++k) o.v[k] = a.v[k] + a.v[k + 16] + a.v[k + 32];
    }
};

void BM_BandwidthRoofline(benchmark::State& state) {
    const auto bullets = static_cast<std::size_t>(state.range(0));
    Engine::JobScheduler::SetWorkerCount(static_cast<int>(state.range(1)));
    Engine::NativeArray<RooflineIn> in(bullets, Engine::Allocator::Persistent);
    Engine::NativeArray<RooflineOut> out(bullets, Engine::Allocator::Persistent);
    std::vector<double> ticks;
    for (auto _ : state) {
        const auto start = Clock::now();
        // Complete() waits for the whole job, so the time covers all elements and the arrays are
        // no longer in use when they are freed.
        Engine::JobScheduler::ScheduleParallelFor(RooflineKernel{in.AsSpan(), out.AsSpan()}, static_cast<int>(bullets), 2048).Complete();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
        benchmark::ClobberMemory();
    }
    ReportTicks(state, ticks, static_cast<int>(bullets));
    // The middle element is the median, because ReportTicks has just sorted the vector. One bullet
    // counts 192 + 64 = 256 bytes: a million bullets at a median of 10 ms gives 0.256 GB / 0.01 s
    // = 25.6 GB/s.
    state.counters["GB/s"] = static_cast<double>(bullets * (sizeof(RooflineIn) + sizeof(RooflineOut))) * 1e-9 /
                             ticks[ticks.size() / 2];
}

// The count of 0 shows what a tick costs with no bullets at all.
std::vector<int> Sizes() {
    if (Smoke()) return {0, 100, 1000};
    return {0, 100, 1000, 10000, 100000, 300000, 1000000};
}

// Larger scenes get fewer ticks to limit the total run time. The fixed number also means each
// benchmark function is entered once per repetition, so a scene is not rebuilt while the library
// searches for an iteration count.
int Iterations(int bullets) {
    if (Smoke()) return 3;
    return bullets >= 300000 ? 40 : bullets >= 100000 ? 80 : 300;
}

void RegisterAll() {
    // Runs that share a scene are registered one after another, so that it is built once.
    for (int bullets : Sizes()) {
        for (int safe : {0, 10, 100}) {
            for (int workers : {0, 1, 2, 4, 8}) {
                benchmark::RegisterBenchmark("BM_SingletonLateTick", BM_SingletonLateTick)
                    ->Args({bullets, safe, workers})
                    ->ArgNames({"bullets", "safe%", "workers"})
                    ->Iterations(Iterations(bullets))
                    ->UseManualTime()
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    // The naive runs follow all the pipeline runs because each one throws the shared scene away;
    // mixed in between, they would force it to be rebuilt.
    for (int bullets : Sizes()) {
        for (int safe : {0, 10, 100}) {
            benchmark::RegisterBenchmark("BM_NaiveSingleThreaded", BM_NaiveSingleThreaded)
                ->Args({bullets, safe})
                ->ArgNames({"bullets", "safe%"})
                ->Iterations(Iterations(bullets))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
        for (int workers : {1, 8}) {
            // The size 0 is raised to 1 here, so the arrays are not empty and the bandwidth is
            // worked out from real bytes.
            benchmark::RegisterBenchmark("BM_BandwidthRoofline", BM_BandwidthRoofline)
                ->Args({std::max(bullets, 1), workers})
                ->ArgNames({"bullets", "workers"})
                ->Iterations(Iterations(bullets))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Engine::Log::SetConsoleEnabled(false);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter selected only pipeline runs, the last scene is still up at this point. Clearing
    // it here takes it down before static objects are destroyed at exit.
    Engine::FrameLoop::ResetWorld();
    return 0;
}
