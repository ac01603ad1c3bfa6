#pragma once
// What a particle job sees of one particle system's particles: positions to read, velocities to
// read and write, and the alive-time percentage (age over lifetime) to read and write, where
// 100 % ends the particle at the next simulation. Indices are checked.
//
//     void Execute(Engine::ParticleSystemJobData& particles, int i) {
//         if (glm::distance(particles.Position(i), target) <= range) particles.SetAliveTimePercent(i, 100);
//     }
#include <span>

#include <glm/glm.hpp>

#include "engine/particles/Particle.h"

namespace Engine {

class ParticleSystemJobData {
public:
    static constexpr float kDeadPercent = 100.0f;

    explicit ParticleSystemJobData(std::span<Particle> particles) : particles_(particles) {}

    int Count() const { return static_cast<int>(particles_.size()); }
    const glm::vec3& Position(int index) const { return At(index).position; }
    const glm::vec3& Velocity(int index) const { return At(index).velocity; }
    void SetVelocity(int index, const glm::vec3& velocity) { At(index).velocity = velocity; }
    /// Age over lifetime in percent, at most 100 (100 for a zero lifetime).
    float AliveTimePercent(int index) const;
    /// Clamped to [0, 100]; throws std::invalid_argument for NaN.
    void SetAliveTimePercent(int index, float percent);

private:
    Particle& At(int index) const;

    std::span<Particle> particles_;
};

}  // namespace Engine
