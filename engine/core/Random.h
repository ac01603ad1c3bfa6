#pragma once
// The engine's one random generator (xorshift128), seeded once per process or by hand in tests.
// Integer ranges exclude the maximum; float ranges include both ends; both draw from one state.
//
//     Engine::Random::InitState(42);
//     int face = Engine::Random::Range(1, 7);        // 1..6
//     float t = Engine::Random::Range(0.0f, 1.0f);   // 0..1 inclusive
#include <cstdint>

namespace Engine {

class Random {
public:
    static void InitState(std::uint32_t seed);
    /// min <= value < max; min when max <= min.
    static int Range(int minInclusive, int maxExclusive);
    /// min <= value <= max (either order).
    static float Range(float minInclusive, float maxInclusive);
    /// 0 <= value <= 1.
    static float Value();
    static std::uint32_t NextUInt();
};

}  // namespace Engine
