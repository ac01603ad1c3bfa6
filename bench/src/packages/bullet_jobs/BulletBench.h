#pragma once
// Shared by the bullet benchmarks: the deterministic bullet mix, the circling targets' path,
// tick statistics, and the medians each run leaves for the ratio table printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "src/packages/bullet_jobs/ProceduralPathXY.h"

namespace BulletBench {

using BulletJob::ProceduralPathType;
using BulletJob::ProceduralPathXY;

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kWallLayer = 8;
constexpr int kTargets = 64;
constexpr float kArena = 200.0f;

inline bool Smoke() {
    static const bool smoke = [] {
        const char* value = std::getenv("VELTO_BENCH_SMOKE");
        return value != nullptr && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

enum class Kind { Curved, Homing, LineOrSine, Polar };

/// Deterministic per-bullet choices.
struct Recipe {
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

inline Recipe MakeRecipe(int k, int safePercent) {
    const auto hash = static_cast<std::uint32_t>(k) * 2654435761u;
    const float u = static_cast<float>(hash % 10007) / 10007.0f;
    const float v = static_cast<float>((hash >> 8) % 10009) / 10009.0f;
    Recipe r{};
    const int share = k % 100;
    r.kind = share < 60 ? Kind::Curved : share < 85 ? Kind::Homing : share < 95 ? Kind::LineOrSine : Kind::Polar;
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
            r.life = std::numeric_limits<float>::infinity();
            break;
        case Kind::LineOrSine:
            r.path = k % 2 == 0 ? ProceduralPathXY{{ProceduralPathType::Line, 1.0f, 0.0f}, {}}
                                : ProceduralPathXY{{ProceduralPathType::Sin, 12.0f, 1.0f}, {}};
            break;
        case Kind::Polar:
            r.path = {{static_cast<ProceduralPathType>(8 + k % 3), 6.0f, 2.0f}, {ProceduralPathType::Sin, 6.0f, 1.0f}};
            r.life = 3.0f;
            break;
    }
    return r;
}

inline glm::vec3 TargetPosition(int slot, float time) {
    const float angle = 6.2831853f * static_cast<float>(slot) / kTargets + 0.5f * time;
    return {50.0f * std::cos(angle), 2.0f, 50.0f * std::sin(angle)};
}


/// Per-tick medians by name ("pipeline/100000/8", "naive/100000", "dod/100000/8", ...), and the
/// triad's bandwidth by worker count, for the ratios printed after the run.
inline std::map<std::string, double>& Medians() {
    static std::map<std::string, double> medians;
    return medians;
}

inline double ReportTicks(benchmark::State& state, std::vector<double>& ticks, int bullets, std::uint64_t allocations = 0) {
    if (ticks.empty()) return 0.0;
    std::sort(ticks.begin(), ticks.end());
    const double median = ticks[ticks.size() / 2];
    const double p95 = ticks[std::min(ticks.size() - 1, ticks.size() * 95 / 100)];
    state.counters["median_us"] = median * 1e6;
    state.counters["p95_us"] = p95 * 1e6;
    state.counters["bullets"] = bullets;
    state.counters["allocs/tick"] = static_cast<double>(allocations) / static_cast<double>(ticks.size());
    // Bullets one tick of this size moves per millisecond of tick at the median.
    if (bullets > 0) state.counters["bullets/ms"] = static_cast<double>(bullets) / (median * 1e3);
    return median;
}

/// The data-oriented lower bound and the bandwidth triad (BulletBaselinesBench.cpp).
void RegisterBaselines(const std::vector<int>& sizes, int (*iterations)(int));
/// Prints the ratio table from Medians().
void PrintRatios(const std::vector<int>& sizes);

}  // namespace BulletBench
