#pragma once
// A world-space particle system: particles keep moving where they were emitted, whatever the
// system's object does afterwards. Emission takes the system's defaults (its position, its
// forward direction times the start speed, the start lifetime) unless overridden. Particles
// age and move once a frame in the particle-simulation phase, after the late update; a
// particle dies when its age reaches its lifetime.
//
//     auto& sparks = object.AddComponent<Engine::ParticleSystem>();
//     sparks.SetMaxParticles(64);
//     Engine::ParticleSystem::EmitParams at;
//     at.position = hitPoint;
//     sparks.Emit(at);                            // one particle at hitPoint, the rest defaults
//     JobHandle h = Engine::ParticleSystemJob::ScheduleParallelFor(HomingJob{target}, sparks, 0);
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/jobs/JobHandle.h"
#include "engine/particles/Particle.h"

namespace Engine {

class ParticleSystem final : public Component {
public:
    static constexpr int kDefaultMaxParticles = 1000;
    static constexpr float kDefaultStartLifetimeSeconds = 5.0f;
    static constexpr float kDefaultStartSpeed = 5.0f;  ///< world units per second

    /// What one emission sets; everything left empty comes from the system's defaults.
    struct EmitParams {
        std::optional<glm::vec3> position;
    };

    int MaxParticles() const { return maxParticles_; }
    /// Throws std::invalid_argument when negative; particles beyond a lower maximum die now.
    void SetMaxParticles(int maxParticles);
    float StartLifetime() const { return startLifetime_; }
    /// Throws std::invalid_argument when negative or not finite.
    void SetStartLifetime(float seconds);
    float StartSpeed() const { return startSpeed_; }
    /// Throws std::invalid_argument when not finite.
    void SetStartSpeed(float speed);

    int ParticleCount() const { return static_cast<int>(particles_.size()); }
    /// Emits up to count particles with the defaults, fewer when the maximum is reached;
    /// returns how many were emitted. Throws std::invalid_argument for a negative count.
    int Emit(int count);
    /// As Emit(count) with the given overrides; a non-finite position throws std::invalid_argument.
    int Emit(const EmitParams& params, int count = 1);
    /// The live particles, oldest first. Waits for this system's jobs.
    std::span<const Particle> GetParticles();
    void Clear();

    /// Marks the system as playing, and with withChildren every system below its object too.
    void Play(bool withChildren = true);
    bool IsPlaying() const { return playing_; }
    /// How many times Play reached this system.
    int PlayCount() const { return playCount_; }

    /// Ages and moves every particle by seconds and removes the dead ones, keeping the order
    /// of the rest. The particle-simulation phase calls it with the frame's delta time.
    void Simulate(float seconds);

    /// Waits for the jobs scheduled on this system; rethrows the first exception among them.
    /// Everything else that touches the particles waits too, but leaves a job's exception to
    /// whoever completes that job's handle.
    void CompleteJobs();
    /// Internal to the job kind: the jobs still running on the particles (finished ones,
    /// failed or not, are dropped so that they do not hold back new ones).
    JobHandle UnfinishedJobs();
    void AddPendingJob(const JobHandle& job);
    std::span<Particle> ParticlesForJobs() { return particles_; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void WaitForJobs();

    std::vector<Particle> particles_;
    bool playing_ = false;
    int playCount_ = 0;
    JobHandle pendingJobs_;
    int maxParticles_ = kDefaultMaxParticles;
    float startLifetime_ = kDefaultStartLifetimeSeconds;
    float startSpeed_ = kDefaultStartSpeed;
};

}  // namespace Engine
