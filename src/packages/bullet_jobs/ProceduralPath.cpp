/*
 * Computes the offset of one path axis from its type and two parameters, and draws the random
 * factor that callers multiply it by.
 */
#include "src/packages/bullet_jobs/ProceduralPath.h"

#include <cmath>

#include "engine/core/Random.h"

namespace BulletJob {

float ProceduralPath::Evaluate(float p) const {
    switch (type) {
        case ProceduralPathType::Gravity:
            return (a * p) * p + b * p;
        // Zero at both ends, with a peak of b / 2 at p = 0.5.
        case ProceduralPathType::Quadratic:
            return b * ((p + p) * (1.0f - p));
        case ProceduralPathType::Bezier: {
            const float p2 = p * p;
            // The same bulge over p squared, so the peak of b / 2 comes later, near p = 0.71.
            return b * ((2.0f * p2) * (1.0f - p2));
        }
        case ProceduralPathType::InverseBezier: {
            const float q = 1.0f - p;
            const float q2 = q * q;
            // Mirror image of Bezier: the peak comes early, near p = 0.29.
            return b * ((2.0f * q2) * (1.0f - q2));
        }
        case ProceduralPathType::Sin: {
            const float angle = a * p;
            return b * static_cast<float>(std::sin(static_cast<double>(angle)));
        }
        case ProceduralPathType::Line:
            return a * p + b;
        case ProceduralPathType::Parabola: {
            const float c = (4.0f * a) * p;
            // Equals 4a * p * (1 - p), so the height at p = 0.5 is a itself.
            return c - c * p;
        }
        default:
            return 0.0f;
    }
}

float ProceduralPath::GenerateRandomBias() const {
    if (type != ProceduralPathType::Quadratic && type != ProceduralPathType::Bezier &&
        type != ProceduralPathType::InverseBezier) {
        return 1.0f;
    }
    // With a at or below zero there is no sign draw: a = -0.2 gives a factor from 0.2 to 0.8.
    if (a <= 0.0f) return Engine::Random::Range(-a, a + 1.0f);
    // The sign is drawn before the magnitude; the order of the two draws is part of the contract.
    const int sign = Engine::Random::Range(0, 2);
    // A positive a keeps the factor away from zero: 0.25 gives magnitudes from 0.25 to 0.75 on
    // either side.
    const float magnitude = Engine::Random::Range(a, 1.0f - a);
    return sign == 1 ? magnitude : -magnitude;
}

}  // namespace BulletJob
