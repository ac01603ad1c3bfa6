/*
 * Holds one generator state of four 32-bit words behind a mutex, first seeded from the steady
 * clock. The other draws are built on NextUInt, so each of them advances the same sequence for
 * later callers, and InitState makes that sequence repeatable.
 */
#include "engine/core/Random.h"

#include <chrono>
#include <mutex>

namespace Engine {
namespace {

struct State {
    std::mutex mutex;
    std::uint32_t x = 0, y = 0, z = 0, w = 0;
    State() { Seed(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())); }
    void Seed(std::uint32_t seed) {
        // Spread the seed over the four words so that nearby seeds give unrelated sequences.
        x = seed;
        // Adding 1 rules out four zero words, a state the generator could never leave: seed 0
        // gives y = 1.
        y = x * 1812433253u + 1;
        z = y * 1812433253u + 1;
        w = z * 1812433253u + 1;
    }
    std::uint32_t Next() {
        const std::uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

State& Generator() {
    static State* state = new State();
    return *state;
}

}  // namespace

void Random::InitState(std::uint32_t seed) {
    std::lock_guard lock(Generator().mutex);
    Generator().Seed(seed);
}

std::uint32_t Random::NextUInt() {
    std::lock_guard lock(Generator().mutex);
    return Generator().Next();
}

int Random::Range(int minInclusive, int maxExclusive) {
    // Returns without drawing, so the sequence does not advance.
    if (maxExclusive <= minInclusive) return minInclusive;
    // Subtracting in 64 bits avoids int overflow for wide ranges. Range(1, 7) has span 6, so a
    // draw of 20 gives 1 + 2 = 3.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
    return static_cast<int>(minInclusive + static_cast<std::int64_t>(NextUInt() % span));
}

float Random::Value() {
    // 23 random mantissa bits over [0, 2^23], so both 0 and 1 can come out.
    return static_cast<float>(NextUInt() % 8388609u) / 8388608.0f;
}

float Random::Range(float minInclusive, float maxInclusive) {
    const float t = Value();
    return minInclusive + (maxInclusive - minInclusive) * t;
}

}  // namespace Engine
