#pragma once
// A world-space particle system: particles keep moving where they were emitted, whatever the
// system's object does afterwards. Emission takes the system's defaults (its position, its
// forward direction times the start speed, the start lifetime) unless overridden. Particles
// age and move once a frame in the particle-simulation phase, after the late update; a
// particle dies when its age reaches its lifetime.
//
// While playing, the same phase also emits by the system's emission settings: the rate over
// time (fractions carry over to later frames) and each burst once, when the time since Play
// reaches it. Play starts that clock over; Stop ends emission and leaves the live particles.
//
//     auto& sparks = object.AddComponent<Engine::ParticleSystem>();
//     sparks.SetMaxParticles(64);
//     Engine::ParticleSystem::EmitParams at;
//     at.position = hitPoint;
//     sparks.Emit(at);                            // one particle at hitPoint, the rest defaults
//     sparks.SetBursts({{0.0f, 20}});
//     sparks.Play();                              // 20 particles in the next simulation step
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
    /// count particles at once, time seconds after Play.
    struct Burst {
        float time = 0.0f;
        int count = 0;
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
    /// Particles per second while playing.
    float RateOverTime() const { return rateOverTime_; }
    /// Throws std::invalid_argument when negative or not finite.
    void SetRateOverTime(float perSecond);
    const std::vector<Burst>& Bursts() const { return bursts_; }
    /// Throws std::invalid_argument for a negative or non-finite time or a negative count.
    void SetBursts(std::vector<Burst> bursts);

    int ParticleCount() const { return static_cast<int>(particles_.size()); }
    /// Emits up to count particles with the defaults, fewer when the maximum is reached;
    /// returns how many were emitted. Throws std::invalid_argument for a negative count.
    int Emit(int count);
    /// As Emit(count) with the given overrides; a non-finite position throws std::invalid_argument.
    int Emit(const EmitParams& params, int count = 1);
    /// The live particles, oldest first. Waits for this system's jobs.
    std::span<const Particle> GetParticles();
    void Clear();

    /// Starts emission by the emission settings from time 0 (again, when already playing), and
    /// with withChildren on every active system below its object too, each by its own settings.
    void Play(bool withChildren = true);
    /// Ends emission (with withChildren also below its object); live particles age on.
    void Stop(bool withChildren = true);
    bool IsPlaying() const { return playing_; }
    /// How many times Play reached this system.
    int PlayCount() const { return playCount_; }

    /// Ages and moves every particle by seconds and removes the dead ones, keeping the order
    /// of the rest; then, while playing, emits what the rate and the bursts give for those
    /// seconds. The particle-simulation phase calls it with the frame's delta time.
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
    void EmitWhilePlaying(float seconds);
    std::vector<ParticleSystem*> Affected(bool withChildren);

    std::vector<Particle> particles_;
    bool playing_ = false;
    int playCount_ = 0;
    float rateOverTime_ = 0.0f;
    std::vector<Burst> bursts_;
    float playTime_ = 0.0f;     ///< seconds of emission since Play
    float rateCarry_ = 0.0f;    ///< the fraction of a particle the rate owes
    JobHandle pendingJobs_;
    int maxParticles_ = kDefaultMaxParticles;
    float startLifetime_ = kDefaultStartLifetimeSeconds;
    float startSpeed_ = kDefaultStartSpeed;
};

}  // namespace Engine
