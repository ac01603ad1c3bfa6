// The lower bounds the bullet pipeline is measured against: a plain data-oriented tick
// (positions and rotations in arrays, the same path, circling and look-rotation math, oneTBB
// parallel_for, no engine objects) and a STREAM triad for the memory roofline of the bytes the
// pipeline's tick moves per bullet; and the ratio table of the whole run.
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include "bench/src/packages/bullet_jobs/BulletBench.h"
#include "src/packages/bullet_jobs/BulletMath.h"

namespace BulletBench {
namespace {

using Clock = std::chrono::steady_clock;
using BulletJob::BulletMath::LookBasis;
using BulletJob::BulletMath::LookRotation;

// Bytes one pipeline tick moves per alive bullet, counted from the tick's code (reads R, writes
// W; shared data such as the 64 targets, the placeholder and the pool roots stays in cache):
//   follow-position read: the target entry (a 24-byte handle),
//     the target position written (a gone target's fallback is
//     read instead, which is rare)                               R 24   W 12
//   recalculation: the dirty mark (marked bullets are rare)      R 4
//   move plan: the planned flag and the transform pointer        R 9
//   move: BulletInfo 56, target position 12, start point 12      R 80
//   move: the bullet's transform, read (parent pointer, local
//     position; the world position from the parent's matrix) and
//     written (local pose, pose version, cache states): bytes 56
//     to 138 of a 304-byte slot, 3 lines at one of the four
//     offsets a slot takes in its slab and 2 at the others       R 144  W 144
// Total R 261 + W 156 = 417 bytes.
constexpr double kTickBytesPerBullet = 417.0;

/// The same bullet mix in plain arrays.
struct PlainBullets {
    std::vector<Recipe> recipe;
    std::vector<glm::vec3> position;
    std::vector<glm::quat> rotation;
    std::vector<glm::vec3> spawn;
    std::vector<glm::vec3> heading;
    std::vector<glm::vec2> bias;
    std::vector<float> born;
    std::array<glm::vec3, kTargets> targets{};

    explicit PlainBullets(int count) {
        const auto n = static_cast<std::size_t>(count);
        recipe.resize(n);
        position.resize(n);
        rotation.resize(n);
        spawn.resize(n);
        heading.resize(n);
        bias.resize(n);
        born.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            recipe[i] = MakeRecipe(static_cast<int>(i), 0);
            Respawn(i, 0.0f);
        }
    }

    void Respawn(std::size_t i, float now) {
        const Recipe& r = recipe[i];
        position[i] = r.start;
        rotation[i] = r.facing;
        spawn[i] = r.start;
        heading[i] = r.start + r.facing * glm::vec3(0, 0, r.speed * (std::isfinite(r.life) ? r.life : 3.0f));
        bias[i] = glm::vec2(1.0f);  // drawn at registration in the pipeline: not tick work
        born[i] = now;
    }

    glm::vec3 Placed(std::size_t i, float now, float dt) {
        const Recipe& r = recipe[i];
        const glm::vec3 p = position[i];
        const glm::vec3 target = targets[static_cast<std::size_t>(r.target)];
        switch (r.kind) {
            case Kind::Homing: {
                const glm::vec3 to = target - p;
                const float dist = glm::length(to);
                if (dist <= r.contactRange) return glm::vec3(std::numeric_limits<float>::quiet_NaN());
                return p + (to / dist) * r.speed * dt;
            }
            case Kind::Polar: {
                const float u = std::clamp((now - born[i]) / r.life, 0.0f, 1.0f);
                const double w = std::clamp(std::log10(static_cast<double>(u)) + 1.0, 0.0, 1.0);
                const double angle = w * static_cast<double>(r.path.x.b * 360.0f * 0.017453292f);
                const double radius = static_cast<double>(r.path.x.a) * (r.path.x.type == ProceduralPathType::Round ? 1.0 : w);
                return {static_cast<float>(target.x + radius * std::cos(angle)), target.y + r.path.y.Evaluate(u) * bias[i].y,
                        static_cast<float>(target.z + radius * std::sin(angle))};
            }
            default: {
                const float progress = std::clamp((now - born[i]) / r.life, 0.0f, 1.0f);
                const glm::vec3 span = heading[i] - spawn[i];
                const float d = glm::length(span);
                if (!(d > 0.001f)) return heading[i];
                const glm::vec3 offset(r.path.x.Evaluate(progress) * bias[i].x, r.path.y.Evaluate(progress) * bias[i].y,
                                       progress * d);
                return spawn[i] + LookBasis(span / d) * offset;
            }
        }
    }

    void Step(std::size_t i, float now, float dt) {
        const glm::vec3 next = Placed(i, now, dt);
        const bool ended = std::isnan(next.x) || (std::isfinite(recipe[i].life) && now - born[i] >= recipe[i].life);
        if (ended) {
            Respawn(i, now);
            return;
        }
        const glm::vec3 delta = next - position[i];
        const float length = glm::length(delta);
        if (length > 0.0f) {
            const glm::quat facing = LookRotation(delta / length);
            if (std::isfinite(facing.w)) rotation[i] = facing;
        }
        position[i] = next;
    }
};

void BM_PlainDataOriented(benchmark::State& state) {
    const int bullets = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    PlainBullets plain(bullets);
    tbb::task_arena arena(workers);
    float now = 0.0f;
    const auto tick = [&] {
        now += kFrame;
        for (int t = 0; t < kTargets; ++t) plain.targets[static_cast<std::size_t>(t)] = TargetPosition(t, now);
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<int>(0, bullets, 1024), [&](const tbb::blocked_range<int>& range) {
                for (int i = range.begin(); i < range.end(); ++i) plain.Step(static_cast<std::size_t>(i), now, kFrame);
            });
        });
    };
    for (int k = 0; k < 20; ++k) tick();
    std::vector<double> ticks;
    for (auto _ : state) {
        const auto start = Clock::now();
        tick();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        ticks.push_back(seconds);
        benchmark::ClobberMemory();
    }
    const double median = ReportTicks(state, ticks, bullets);
    Medians()["dod/" + std::to_string(bullets) + "/" + std::to_string(workers)] = median;
}

/// STREAM triad a = b + s * c; 24 bytes per element (the write-allocate read not counted).
void BM_Triad(benchmark::State& state) {
    const auto elements = static_cast<std::size_t>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    std::vector<double> a(elements, 0.0), b(elements, 1.0), c(elements, 2.0);
    tbb::task_arena arena(workers);
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, elements, 1 << 16), [&](const tbb::blocked_range<std::size_t>& r) {
                for (std::size_t i = r.begin(); i < r.end(); ++i) a[i] = b[i] + 3.0 * c[i];
            });
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        benchmark::ClobberMemory();
    }
    std::sort(times.begin(), times.end());
    const double gbPerSecond = static_cast<double>(elements) * 24.0 * 1e-9 / times[times.size() / 2];
    state.counters["GB/s"] = gbPerSecond;
    state.counters["tick_bytes/bullet"] = kTickBytesPerBullet;
    Medians()["triad/" + std::to_string(workers)] = gbPerSecond;
}

double Find(const std::string& key) {
    const auto found = Medians().find(key);
    return found == Medians().end() ? 0.0 : found->second;
}

}  // namespace

void RegisterBaselines(const std::vector<int>& sizes, int (*iterations)(int)) {
    for (int bullets : sizes) {
        if (bullets < 1) continue;
        for (int workers : {1, 2, 4, 8}) {
            benchmark::RegisterBenchmark("BM_PlainDataOriented", BM_PlainDataOriented)
                ->Args({bullets, workers})
                ->ArgNames({"bullets", "workers"})
                ->Iterations(iterations(bullets))
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    const int elements = Smoke() ? 1 << 16 : 1 << 23;  // 3 x 64 MiB: well past the last-level cache
    for (int workers : {1, 2, 4, 8}) {
        benchmark::RegisterBenchmark("BM_Triad", BM_Triad)
            ->Args({elements, workers})
            ->ArgNames({"elements", "workers"})
            ->Iterations(Smoke() ? 3 : 30)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

namespace {

/// The tick after churn against the fresh tick (measured early, before lives end) and against
/// the fresh scene at a steady load of deaths and respawns, with the loads each was measured at.
void PrintChurnRatios(const std::vector<int>& sizes) {
    bool header = false;
    for (int bullets : sizes) {
        const std::string n = std::to_string(bullets);
        for (int workers : {1, 2, 4, 8}) {
            const std::string key = "/" + n + "/" + std::to_string(workers);
            const double churned = Find("churn" + key);
            if (churned == 0.0) continue;
            if (!header) {
                std::printf("\nAfter churn (ms per tick; load = fading bullets / explosions per tick)\n");
                std::printf("%9s %7s %9s %13s %9s %13s %9s %13s %11s %12s\n", "bullets", "workers", "fresh_ms", "fresh_load",
                            "steady_ms", "steady_load", "churn_ms", "churn_load", "churn/fresh", "churn/steady");
                header = true;
            }
            const auto load = [&](const char* kind) {
                char text[32];
                std::snprintf(text, sizeof text, "%.0f/%.0f", Find(std::string("fading:") + kind + key),
                              Find(std::string("explosions:") + kind + key));
                return std::string(text);
            };
            const double fresh = Find("pipeline" + key);
            const double steady = Find("steady" + key);
            const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
            std::printf("%9d %7d %9.3f %13s %9.3f %13s %9.3f %13s %11.2f %12.2f\n", bullets, workers, fresh * 1e3,
                        load("pipeline").c_str(), steady * 1e3, load("steady").c_str(), churned * 1e3, load("churn").c_str(),
                        ratio(churned, fresh), ratio(churned, steady));
        }
    }
}

}  // namespace

void PrintRatios(const std::vector<int>& sizes) {
    std::printf("\nRatios of this run (per-tick medians; roofline = %.0f B/bullet at the triad's bandwidth)\n",
                kTickBytesPerBullet);
    std::printf("%9s %7s %11s %11s %11s %11s %9s %9s %10s\n", "bullets", "workers", "pipeline_ms", "naive_ms", "plain_ms",
                "roof_ms", "naive/pip", "pip/plain", "pip/roof");
    for (int bullets : sizes) {
        const std::string n = std::to_string(bullets);
        const double naive = Find("naive/" + n);
        for (int workers : {1, 2, 4, 8}) {
            const std::string w = std::to_string(workers);
            const double pipeline = Find("pipeline/" + n + "/" + w);
            const double plain = Find("dod/" + n + "/" + w);
            const double bandwidth = Find("triad/" + w);
            if (pipeline == 0.0 && plain == 0.0) continue;
            const double roof = bandwidth > 0.0 ? static_cast<double>(bullets) * kTickBytesPerBullet / (bandwidth * 1e9) : 0.0;
            const auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
            std::printf("%9d %7d %11.3f %11.3f %11.3f %11.3f %9.2f %9.2f %10.2f\n", bullets, workers, pipeline * 1e3,
                        naive * 1e3, plain * 1e3, roof * 1e3, ratio(naive, pipeline), ratio(pipeline, plain),
                        ratio(pipeline, roof));
        }
    }
    PrintChurnRatios(sizes);
}

}  // namespace BulletBench
