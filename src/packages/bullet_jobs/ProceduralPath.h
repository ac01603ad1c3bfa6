#pragma once
// One axis of a bullet's flight shape: a path type and two parameters. Evaluate gives the offset
// along the axis at progress p in [0, 1]; GenerateRandomBias draws the per-bullet factor that
// scales that offset (only the bulging types draw a random one).
//
//     ProceduralPath bulge{ProceduralPathType::Quadratic, 0.25f, 2.0f};
//     float side = bulge.Evaluate(0.5f) * bulge.GenerateRandomBias();
#include <cstdint>

namespace BulletJob {

enum class ProceduralPathType : std::int32_t {
    None = 0,
    Gravity = 1,
    Quadratic = 2,
    Bezier = 3,
    InverseBezier = 4,
    Sin = 5,
    Line = 6,
    Parabola = 7,
    PolarCoordinate = 8,
    InversePolarCoordinate = 9,
    Round = 10,
};

/// True for the circling types (8-10).
constexpr bool IsPolarPathType(ProceduralPathType type) {
    return type == ProceduralPathType::PolarCoordinate || type == ProceduralPathType::InversePolarCoordinate ||
           type == ProceduralPathType::Round;
}

struct ProceduralPath {
    ProceduralPathType type = ProceduralPathType::None;
    float a = 0.0f;
    float b = 0.0f;

    /// The offset at progress p, in single precision; 0 for None, the polar types and unknown values.
    float Evaluate(float p) const;
    /// 1 for types other than Quadratic, Bezier and InverseBezier (no draw); otherwise a draw from
    /// the engine's generator steered by a.
    float GenerateRandomBias() const;

    bool operator==(const ProceduralPath&) const = default;
};

static_assert(sizeof(ProceduralPath) == 12);

}  // namespace BulletJob
