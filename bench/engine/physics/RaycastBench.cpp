// Batched raycasts against 1,024 rotated boxes: rays per second of the engine's own tree inline
// (0 workers: the calling thread alone), at 1 and at 8 workers, against Bullet's ray test and
// Embree's intersection on the same scene (each baseline is built only when its library is
// installed). Also the per-frame collider sync with nothing changed against one with one box
// moved (a rebuild), with heap allocations per sync.
//   build/release/bin/engine_physics_bench
//   VELTO_BENCH_SMOKE=1 build/release/bin/engine_physics_bench --benchmark_min_time=0.01s
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "bench/support/AllocationCounter.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/RaycastCommand.h"

#if VELTO_BENCH_BULLET
#include <btBulletCollisionCommon.h>
#endif
#if VELTO_BENCH_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

constexpr int kBoxes = 1024;
constexpr float kRayLength = 100.0f;
// Both the engine's batches and Embree's TBB ranges use this as their grain, so the two are split
// on the same terms.
constexpr int kMinCommandsPerJob = 256;

// Only the presence of the variable counts: VELTO_BENCH_SMOKE=0 also selects the 10,000-ray run.
bool Smoke() { return std::getenv("VELTO_BENCH_SMOKE") != nullptr; }
int RayCount() { return Smoke() ? 10'000 : 1'000'000; }

struct Box {
    glm::vec3 centre;
    glm::quat rotation;
    glm::vec3 half;
};

struct Ray {
    glm::vec3 origin;
    glm::vec3 direction;  // unit
};

// One seeded scene for every implementation.
struct Scene {
    std::vector<Box> boxes;
    std::vector<Ray> rays;

    // The fixed seed gives each run of the binary the same scene. Boxes are drawn before rays, so
    // the ray count has no effect on them: a smoke run casts the first 10,000 rays of the full set
    // against the same boxes. Moving the ray loop first would break that.
    Scene() {
        std::mt19937 random(2026);
        std::uniform_real_distribution<float> place(-50.0f, 50.0f);
        std::uniform_real_distribution<float> size(0.5f, 2.0f);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int i = 0; i < kBoxes; ++i) {
            // The shift puts the first component between 0.5 and 2.5, so the quaternion is never
            // near zero length and can be normalised without dividing by zero.
            const glm::quat rotation =
                glm::normalize(glm::quat(unit(random) + 1.5f, unit(random), unit(random), unit(random)));
            boxes.push_back({{place(random), place(random), place(random)}, rotation,
                             {size(random), size(random), size(random)}});
        }
        const int count = RayCount();
        for (int i = 0; i < count; ++i) {
            // Vectors shorter than 0.1 are drawn again, because normalising one close to zero
            // would give a poor direction or NaN.
            glm::vec3 d(unit(random), unit(random), unit(random));
            while (glm::length(d) < 0.1f) d = {unit(random), unit(random), unit(random)};
            // Origins reach 60 units along each axis while box centres stop at 50, so some rays
            // start outside the field of boxes.
            rays.push_back({{place(random) * 1.2f, place(random) * 1.2f, place(random) * 1.2f}, glm::normalize(d)});
        }
    }
};

// Built on the first call and shared from then on. The benchmarks call it before their timed
// loops, which keeps the generation out of the measurements.
const Scene& TheScene() {
    static const Scene scene;
    return scene;
}

// Expects the hits of one pass over the rays, not the sum over all iterations. The rate does cover
// all of them: 1,000,000 rays in 5 iterations taking 2 s give 2.5 million rays/s.
void ReportRays(benchmark::State& state, std::int64_t hits) {
    const auto rays = static_cast<double>(TheScene().rays.size());
    state.counters["rays/s"] = benchmark::Counter(rays * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] = static_cast<double>(hits) / rays;
}

// The engine's colliders, made once and kept for the whole run.
void BuildEngineScene() {
    // The library may call a benchmark function several times while it looks for an iteration
    // count, and two benchmarks share this scene. Without the guard each call would add another
    // 1,024 colliders.
    static bool built = false;
    if (built) return;
    built = true;
    Engine::Log::SetConsoleEnabled(false);
    for (const Box& box : TheScene().boxes) {
        Engine::SceneObject& object = Engine::SceneObject::Create("box");
        object.GetTransform().SetPositionAndRotation(box.centre, box.rotation);
        // The collider takes full edge lengths, so a half extent of 0.5 becomes a size of 1.
        object.AddComponent<Engine::BoxCollider>().SetSize(box.half * 2.0f);
    }
    // Brings the new colliders in here, ahead of the timed loops that follow.
    Engine::Physics::SyncTransforms();
}

// Commands and the hit array are filled or allocated once, so an iteration times only scheduling
// the batch and waiting for it to complete.
void BM_OwnTreeBatch(benchmark::State& state) {
    BuildEngineScene();
    Engine::JobScheduler::SetWorkerCount(static_cast<int>(state.range(0)));
    const auto& rays = TheScene().rays;
    Engine::NativeArray<Engine::RaycastCommand> commands(rays.size(), Engine::Allocator::Persistent);
    for (std::size_t i = 0; i < rays.size(); ++i) {
        commands[i] = Engine::RaycastCommand(rays[i].origin, rays[i].direction, {}, kRayLength);
    }
    Engine::NativeArray<Engine::RaycastHit> hits(rays.size(), Engine::Allocator::Persistent);
    for (auto _ : state) {
        Engine::RaycastCommand::ScheduleBatch(commands, hits, kMinCommandsPerJob).Complete();
        benchmark::ClobberMemory();
    }
    std::int64_t found = 0;
    // The array holds the results of the last iteration, so this counts a single pass.
    for (const Engine::RaycastHit& hit : hits.AsSpan()) found += hit.collider ? 1 : 0;
    ReportRays(state, found);
    // The worker count is global to the scheduler; putting it back to 0 keeps this run's setting
    // from reaching the next benchmark.
    Engine::JobScheduler::SetWorkerCount(0);
}
// Wall time is needed because the default clock, the calling thread's CPU time, would miss work
// done on the workers.
BENCHMARK(BM_OwnTreeBatch)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// arg 0: nothing moved since the last sync (no rebuild); 1: one box moved (a full rebuild).
void BM_Sync(benchmark::State& state) {
    BuildEngineScene();
    const bool move = state.range(0) != 0;
    // Every box has this name, so whichever one is found will do. The scene must have been built
    // first.
    Engine::Transform& moved = Engine::SceneObject::Find("box")->GetTransform();
    const glm::vec3 home = moved.Position();
    float step = 0.0f;
    const auto before = Bench::Allocations();
    for (auto _ : state) {
        // The step keeps growing so that each iteration sets a new position; after 1,000
        // iterations the box is about 1 unit above its home.
        if (move) moved.SetPosition(home + glm::vec3(0.0f, step += 1e-3f, 0.0f));
        Engine::Physics::SyncTransforms();
    }
    state.counters["allocs/sync"] =
        benchmark::Counter(static_cast<double>(Bench::Allocations() - before) / static_cast<double>(state.iterations()));
    // The scene is shared and outlives this call, so the box goes back and the change is synced
    // before anything else uses it.
    moved.SetPosition(home);
    Engine::Physics::SyncTransforms();
}
BENCHMARK(BM_Sync)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

#if VELTO_BENCH_BULLET
// Bullet's collision world with a dynamic AABB tree broadphase and one box shape per box. Its
// ray test is not safe to run from several threads, so it runs on one.
void BM_BulletRayTest(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    // The world keeps pointers to the configuration, dispatcher and broadphase, so they are
    // declared before it and destroyed after it.
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    // Objects point at their shapes without owning them. Declared after the shapes, they are
    // destroyed first.
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const Box& box : TheScene().boxes) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(box.half.x, box.half.y, box.half.z)));
        shapes.back()->setMargin(0.0f);
        objects.push_back(std::make_unique<btCollisionObject>());
        btTransform transform;
        transform.setOrigin(btVector3(box.centre.x, box.centre.y, box.centre.z));
        // Bullet's constructor takes w last, unlike the glm constructor used for the scene, which
        // takes it first.
        transform.setRotation(btQuaternion(box.rotation.x, box.rotation.y, box.rotation.z, box.rotation.w));
        objects.back()->setWorldTransform(transform);
        objects.back()->setCollisionShape(shapes.back().get());
        world.addCollisionObject(objects.back().get());
    }
    world.updateAabbs();
    const auto& rays = TheScene().rays;
    std::int64_t found = 0;
    for (auto _ : state) {
        // Reset on each pass; otherwise three iterations would report three times the hit
        // fraction.
        found = 0;
        for (const Ray& ray : rays) {
            // Bullet wants two end points rather than a direction and a length. As directions are
            // unit vectors, the segment is exactly kRayLength long.
            const glm::vec3 end = ray.origin + ray.direction * kRayLength;
            const btVector3 from(ray.origin.x, ray.origin.y, ray.origin.z);
            const btVector3 to(end.x, end.y, end.z);
            // The callback remembers the closest hit so far and the test uses it to cut the ray
            // short, so each ray needs a fresh one.
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            world.rayTest(from, to, result);
            found += result.hasHit() ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    ReportRays(state, found);
    // The objects are destroyed before the world, whose destructor still visits the objects it
    // holds. Taking them out first leaves it no dangling pointers.
    for (auto& object : objects) world.removeCollisionObject(object.get());
}
BENCHMARK(BM_BulletRayTest)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if VELTO_BENCH_EMBREE
// Embree's single-ray intersection over the boxes as twelve triangles each, spread over the
// given number of threads with oneTBB.
void BM_EmbreeIntersect(benchmark::State& state) {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const auto& boxes = TheScene().boxes;
    // Embree allocates and owns both buffers; they are filled in place. The 1,024 boxes need 8,192
    // vertices and 12,288 triangles.
    auto* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8 * boxes.size()));
    auto* indices = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 12 * boxes.size()));
    // Two triangles per face, in the order -x, +x, -y, +y, -z, +z. The numbers are corner indices
    // whose bits 4, 2 and 1 select the positive side of x, y and z.
    constexpr unsigned kFaces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                        {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        const glm::mat3 axes = glm::mat3_cast(boxes[b].rotation);
        for (int corner = 0; corner < 8; ++corner) {
            const glm::vec3 local((corner & 4) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 1) ? 1.0f : -1.0f);
            // Scaling comes before rotation because the half extents lie along the box's own axes.
            // Corner 5 (bits 4 and 1) starts as (1, -1, 1).
            const glm::vec3 world = boxes[b].centre + axes * (local * boxes[b].half);
            for (int k = 0; k < 3; ++k) vertices[(8 * b + corner) * 3 + k] = world[k];
        }
        for (int f = 0; f < 12; ++f) {
            // Corner numbers are shifted to the box's own block of eight: for box 2, the face {0,
            // 1, 3} becomes {16, 17, 19}.
            for (int k = 0; k < 3; ++k) indices[(12 * b + f) * 3 + k] = static_cast<unsigned>(8 * b) + kFaces[f][k];
        }
    }
    rtcCommitGeometry(mesh);
    // Attaching gives the scene its own reference, so the local one can be released at once. The
    // scene is committed last, since it must be before any ray is traced.
    rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    rtcCommitScene(scene);

    const auto& rays = TheScene().rays;
    const int threads = static_cast<int>(state.range(0));
    // The limit includes the calling thread: 1 means it works alone, 8 allows it up to seven
    // helpers.
    tbb::task_arena arena(threads);
    // One byte per ray lets threads write neighbouring results without a data race, which the
    // packed bits of vector<bool> would not.
    std::vector<unsigned char> hit(rays.size());
    for (auto _ : state) {
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rays.size(), kMinCommandsPerJob),
                              [&](const tbb::blocked_range<std::size_t>& range) {
                                  RTCIntersectContext context;
                                  rtcInitIntersectContext(&context);
                                  for (std::size_t i = range.begin(); i < range.end(); ++i) {
                                      RTCRayHit query{};
                                      query.ray.org_x = rays[i].origin.x;
                                      query.ray.org_y = rays[i].origin.y;
                                      query.ray.org_z = rays[i].origin.z;
                                      query.ray.dir_x = rays[i].direction.x;
                                      query.ray.dir_y = rays[i].direction.y;
                                      query.ray.dir_z = rays[i].direction.z;
                                      query.ray.tnear = 0.0f;
                                      // Distances along the ray are in units of the direction's
                                      // length, which is 1, so this is the same reach as in the
                                      // other benchmarks.
                                      query.ray.tfar = kRayLength;
                                      query.ray.mask = 0xFFFFFFFFu;
                                      // Embree writes the hit only when there is one. Left at the
                                      // zero from the initialiser, a miss would look like a hit on
                                      // geometry 0, the mesh itself.
                                      query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                                      rtcIntersect1(scene, &context, &query);
                                      hit[i] = query.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                                  }
                              });
        });
        benchmark::ClobberMemory();
    }
    std::int64_t found = 0;
    for (unsigned char h : hit) found += h;
    ReportRays(state, found);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}
BENCHMARK(BM_EmbreeIntersect)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
