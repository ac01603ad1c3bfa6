// The bullet system's late tick with a game-like mix of bullets (60 % finite-life curved paths,
// 25 % homing on 64 circling targets, 10 % line or sine, 5 % circling; a collision-safe share of
// 0, 10 or 100 % against 1,024 static boxes; 16 prediction requests; destroyed bullets respawn),
// at 1, 2, 4 and 8 workers and inline (0), against a naive single-threaded version (one heap
// object per bullet with a virtual update, one raycast per collision-safe bullet), a plain
// data-oriented tick on oneTBB (the lower bound) and a triad for the memory roofline
// (BulletBaselinesBench.cpp). Every pipeline case builds a scene of its own:
// - BM_SingletonLateTick: a fresh scene, measured early (scene time 0.3-1.7 s), before the
//   first lives (2-4 s) end: few fading bullets and explosions.
// - BM_SingletonLateTickSteady: a fresh scene ticked SteadyTicks() times first, so that its
//   bullets end, fade and respawn at a steady rate; no churn, the same bullets and window.
// - BM_SingletonLateTickAfterChurn: a scene after ChurnFrames() frames of bullets ending and
//   being made again by a fixed seed, the same state at every worker count.
// Per-tick median and p95 are counters, and so are the load each case was measured at
// (fading/tick: fading bullets at the start of a tick; explosions/tick: explosions called
// back); allocs/tick counts heap allocations inside the tick, operator new and the chunks the
// per-frame arena takes from the heap (the physics layer's once-a-frame collider snapshot is
// synced before the tick, outside the timed part). The ratio table of the run is printed at
// the end, the churned tick against the fresh one and against the steady one.
//   build/release/bin/velto_bullet_jobs_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/velto_bullet_jobs_bench --benchmark_min_time=0.01s   (CI smoke)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/src/packages/bullet_jobs/BulletBench.h"
#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/jobs/FrameArena.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeArray.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletJobSystemExtension.h"

namespace {

using namespace BulletBench;
using BulletJob::BulletJobSystem;
using BulletJob::BulletJobSystemExtension;
using BulletJob::ProceduralPath;
using BulletJob::ProceduralPathType;
using BulletJob::ProceduralPathXY;
using Clock = std::chrono::steady_clock;

constexpr int kBoxesPerSide = 32;  // 1,024 boxes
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

// The slot doubles as the target's hash code, so slots have to differ between targets. MakeTargets
// assigns them right after AddComponent; until then each one is 0.
class CirclingTarget final : public Engine::Component, public BulletJob::IJobBulletTarget {
public:
    int slot = 0;
    Engine::Ref<Engine::Transform> GetFollowTransform() override { return &GetTransform(); }
    std::int32_t GetTargetHashCode() override { return slot; }
    bool IsTargetValid(std::int32_t hash) override { return hash == slot; }
};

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
        mask = recipe.collisionSafe ? 1 << kWallLayer : 0;
    }
    /// Explosions called back so far, for the load counters.
    static inline std::uint64_t explosions = 0;

    void ExplodeBullet() override { ++explosions; }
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

/// Heap allocations so far: operator new, and the chunks the per-frame arena takes from the heap
/// (aligned_alloc, which operator new does not see) when its rewound chunks do not fit.
std::uint64_t HeapAllocations() {
    return Bench::Allocations() + static_cast<std::uint64_t>(Engine::FrameArena::ChunksAllocated());
}

/// The scene of one (bullet count, collision-safe share), kept while consecutive runs share it.
struct PipelineScene {
    int bullets = -1;
    int safePercent = -1;
    BulletJobSystem* system = nullptr;
    std::vector<CirclingTarget*> targets;
    std::vector<BenchBullet*> all;
    /// Fading bullets at the start of each tick and explosions called back, summed over the
    /// ticks since ResetLoad, so that each case shows the load it was measured at.
    std::uint64_t fadingSeen = 0;
    std::uint64_t explosionsSeen = 0;
    std::uint64_t loadTicks = 0;

    void Build(int count, int safe) {
        if (count == bullets && safe == safePercent) return;
        Engine::FrameLoop::ResetWorld();
        all.clear();
        Engine::Random::InitState(7);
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
            if (k < kPredictions * 100 && k % 100 == 0) {
                bullet.indicator = &Engine::SceneObject::Create("indicator").GetTransform();
            }
            bullet.Launch();
            all.push_back(&bullet);
        }
        bullets = count;
        safePercent = safe;
    }
    /// One frame step and target move (not timed), then the tick (timed, allocations counted).
    double TickSeconds(std::uint64_t& allocations) {
        Engine::FrameLoop::Step(kFrame);
        MoveTargets(targets);
        // The physics layer rebuilds its collider snapshot once a frame, for the frame's first
        // query; that is the frame's cost, not the tick's.
        Engine::Physics::SyncTransforms();
        fadingSeen += system->fadingOutBullets.size();
        const std::uint64_t explodedBefore = BenchBullet::explosions;
        const std::uint64_t before = HeapAllocations();
        const auto start = Clock::now();
        system->LateUpdate();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        allocations += HeapAllocations() - before;
        explosionsSeen += BenchBullet::explosions - explodedBefore;
        ++loadTicks;
        return seconds;
    }
    void ResetLoad() { fadingSeen = explosionsSeen = loadTicks = 0; }
    double FadingPerTick() const { return loadTicks > 0 ? static_cast<double>(fadingSeen) / static_cast<double>(loadTicks) : 0.0; }
    double ExplosionsPerTick() const {
        return loadTicks > 0 ? static_cast<double>(explosionsSeen) / static_cast<double>(loadTicks) : 0.0;
    }
};

// One scene outlives the single benchmark runs, which lets Build skip work. Code that resets the
// world has to blank this object too, because it holds raw pointers into that world.
PipelineScene& Scene() {
    static PipelineScene scene;
    return scene;
}

/// The warm-up and the timed ticks of one case, with its counters; returns the median tick.
double MeasureTicks(benchmark::State& state, PipelineScene& scene) {
    std::uint64_t allocations = 0;
    for (int k = 0; k < kWarmupTicks; ++k) scene.TickSeconds(allocations);
    allocations = 0;
    scene.ResetLoad();
    std::vector<double> ticks;
    ticks.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const double seconds = scene.TickSeconds(allocations);
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
    }
    const double median = ReportTicks(state, ticks, scene.bullets, allocations);
    state.counters["alive"] = static_cast<double>(scene.system->aliveBullets.size());
    state.counters["fading/tick"] = scene.FadingPerTick();
    state.counters["explosions/tick"] = scene.ExplosionsPerTick();
    return median;
}

/// Keeps a case's median and load for the ratio table, under "<kind>/<bullets>/<workers>".
void Keep(const std::string& kind, int bullets, int workers, double median, const PipelineScene& scene) {
    std::string key = kind;
    key.append("/").append(std::to_string(bullets)).append("/").append(std::to_string(workers));
    Medians()[key] = median;
    Medians()[std::string("fading:").append(key)] = scene.FadingPerTick();
    Medians()[std::string("explosions:").append(key)] = scene.ExplosionsPerTick();
}

/// A scene of its own for every run: one shared by the worker counts would be measured at
/// later and later points of its bullets' lives (all made at once, they end together).
PipelineScene& FreshScene(int bullets, int safe, int workers) {
    Engine::JobScheduler::SetWorkerCount(workers);
    PipelineScene& scene = Scene();
    scene.bullets = -1;
    scene.Build(bullets, safe);
    return scene;
}

void BM_SingletonLateTick(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int safe = static_cast<int>(state.range(1));
    const int workers = static_cast<int>(state.range(2));
    PipelineScene& scene = FreshScene(bullets, safe, workers);
    const double median = MeasureTicks(state, scene);
    if (safe == 0) Keep("pipeline", bullets, workers, median, scene);
}

/// Frames of churn before the measured ticks, and the share of bullets that end and are made
/// again in each (about what lives of 2 to 4 seconds give at 60 frames a second).
int ChurnFrames() { return Smoke() ? 10 : 10000; }
constexpr int kChurnPerMille = 5;
/// A full tick runs every this many churn frames (the others only end and make bullets), so
/// that the system sees the churn the way it would, at a fraction of the time.
constexpr int kTickEvery = 100;

/// Ends (unregisters) and makes again (registers, follows, predicts) bullets picked by a fixed
/// seed, ChurnFrames() frames long: every scene churned this way ends in the same state.
void Churn(PipelineScene& scene) {
    const std::vector<BenchBullet*>& all = scene.all;
    std::uint32_t seed = 12345;
    const int perFrame = std::max(1, scene.bullets * kChurnPerMille / 1000);
    std::uint64_t ignored = 0;
    for (int frame = 0; frame < ChurnFrames(); ++frame) {
        for (int k = 0; k < perFrame; ++k) {
            seed = seed * 1664525u + 1013904223u;
            BenchBullet& bullet = *all[(seed >> 8) % all.size()];
            BulletJobSystemExtension::UnregisterBulletFromSystem(bullet);
            bullet.fading = false;
            bullet.Launch();
        }
        if (frame % kTickEvery == 0) scene.TickSeconds(ignored);
    }
}

/// The pipeline tick on a scene that has been through the churn, in a scene of its own for
/// every worker count: a scene shared by them would be measured at later and later points,
/// each at a different load of fading bullets and explosions.
void BM_SingletonLateTickAfterChurn(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    PipelineScene& scene = FreshScene(bullets, 0, workers);
    Churn(scene);
    Keep("churn", bullets, workers, MeasureTicks(state, scene), scene);
}

/// Untimed ticks that bring a fresh scene to a steady load: over twice the longest life (4 s)
/// plus its fade, so that first deaths and respawns have spread out.
int SteadyTicks() { return Smoke() ? 30 : 600; }

/// The fresh scene once its bullets end and respawn at a steady rate: the load of fading
/// bullets and explosions that the fresh case's early window lacks, without churn.
void BM_SingletonLateTickSteady(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    PipelineScene& scene = FreshScene(bullets, 0, workers);
    std::uint64_t ignored = 0;
    for (int k = 0; k < SteadyTicks(); ++k) scene.TickSeconds(ignored);
    Keep("steady", bullets, workers, MeasureTicks(state, scene), scene);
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
    for (auto _ : state) state.SetIterationTime(ticks[at++ % ticks.size()]);
    const double median = ReportTicks(state, ticks, bullets);
    if (safe == 0) Medians()["naive/" + std::to_string(bullets)] = median;
    naive.clear();
    Engine::FrameLoop::ResetWorld();
}

// The count of 0 shows what a tick costs with no bullets at all.
std::vector<int> Sizes() {
    if (Smoke()) return {0, 100, 1000};
    return {0, 100, 1000, 10000, 100000, 300000, 1000000};
}

/// The sizes of the ratio table (and of the baselines).
std::vector<int> RatioSizes() {
    if (Smoke()) return {1000};
    return {10000, 100000, 1000000};
}

// Larger scenes get fewer ticks to limit the total run time. The fixed number also means each
// benchmark function is entered once per repetition, so a scene is not rebuilt while the library
// searches for an iteration count.
int Iterations(int bullets) {
    if (Smoke()) return 3;
    return bullets >= 300000 ? 40 : bullets >= 100000 ? 80 : 300;
}

void RegisterAll() {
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
    const int churnSize = Smoke() ? 1000 : 100000;
    for (auto [name, run] : {std::pair{"BM_SingletonLateTickSteady", &BM_SingletonLateTickSteady},
                             std::pair{"BM_SingletonLateTickAfterChurn", &BM_SingletonLateTickAfterChurn}}) {
        for (int workers : {1, 2, 4, 8}) {
            benchmark::RegisterBenchmark(name, run)
                ->Args({churnSize, workers})
                ->ArgNames({"bullets", "workers"})
                ->Iterations(Iterations(churnSize))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (int bullets : Sizes()) {
        for (int safe : {0, 10, 100}) {
            benchmark::RegisterBenchmark("BM_NaiveSingleThreaded", BM_NaiveSingleThreaded)
                ->Args({bullets, safe})
                ->ArgNames({"bullets", "safe%"})
                ->Iterations(Iterations(bullets))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    RegisterBaselines(RatioSizes(), &Iterations);
}

}  // namespace

int main(int argc, char** argv) {
    Engine::Log::SetConsoleEnabled(false);
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintRatios(RatioSizes());
    benchmark::Shutdown();
    Engine::FrameLoop::ResetWorld();
    return 0;
}
