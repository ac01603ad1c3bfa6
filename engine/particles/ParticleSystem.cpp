/*
 * Holds one system's particles in a contiguous vector, appended by Emit and compacted by Simulate,
 * so the order stays oldest first. The simulation phase drives Simulate, which ages and moves what
 * is there and then, while playing, turns the rate and bursts into a single Emit call. Jobs write
 * into the same vector through spans, so whatever reads, grows or shrinks it here first waits on
 * pendingJobs_. Play and Stop only change the emission state and leave the particles alone.
 */
#include "engine/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/core/Transform.h"
#include "engine/particles/ParticleSimulation.h"

namespace Engine {
namespace {

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void ParticleSystem::SetMaxParticles(int maxParticles) {
    if (maxParticles < 0) throw std::invalid_argument("a particle system's maximum cannot be negative");
    WaitForJobs();
    maxParticles_ = maxParticles;
    // New particles go in at the end, so cutting the tail drops the youngest.
    if (particles_.size() > static_cast<std::size_t>(maxParticles)) particles_.resize(static_cast<std::size_t>(maxParticles));
}

void ParticleSystem::SetStartLifetime(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0f) {
        throw std::invalid_argument("a particle system's start lifetime must be finite and not negative");
    }
    // Emit copies this into each particle, so particles already alive keep their old lifetime.
    startLifetime_ = seconds;
}

void ParticleSystem::SetStartSpeed(float speed) {
    if (!std::isfinite(speed)) throw std::invalid_argument("a particle system's start speed must be finite");
    startSpeed_ = speed;
}

void ParticleSystem::SetRateOverTime(float perSecond) {
    if (!std::isfinite(perSecond) || perSecond < 0.0f) {
        throw std::invalid_argument("a particle system's rate over time must be finite and not negative");
    }
    rateOverTime_ = perSecond;
}

void ParticleSystem::SetBursts(std::vector<Burst> bursts) {
    // The whole list is checked before the move, so a throw leaves the previous bursts in place.
    // The order of the bursts does not matter, as each step scans them all.
    for (const Burst& burst : bursts) {
        if (!std::isfinite(burst.time) || burst.time < 0.0f || burst.count < 0) {
            throw std::invalid_argument("a particle burst needs a finite time and a count, neither negative");
        }
    }
    bursts_ = std::move(bursts);
}

int ParticleSystem::Emit(int count) { return Emit(EmitParams{}, count); }

int ParticleSystem::Emit(const EmitParams& params, int count) {
    if (count < 0) throw std::invalid_argument("cannot emit a negative number of particles");
    if (params.position && !Finite(*params.position)) {
        throw std::invalid_argument("an emitted particle's position must be finite");
    }
    // The insert below may reallocate the vector, which would leave a running job's span dangling.
    WaitForJobs();
    // With a maximum of 1000 and 990 alive, Emit(30) adds 10 and returns 10.
    const int room = std::max(0, maxParticles_ - ParticleCount());
    const int emitted = std::min(count, room);
    const Transform& transform = GetTransform();
    Particle particle;
    particle.position = params.position.value_or(transform.Position());
    particle.velocity = transform.Forward() * startSpeed_;
    particle.lifetime = startLifetime_;
    particles_.insert(particles_.end(), static_cast<std::size_t>(emitted), particle);
    return emitted;
}

// The span views the vector itself, so it holds only until particles are next added or removed.
std::span<const Particle> ParticleSystem::GetParticles() {
    WaitForJobs();
    return particles_;
}

void ParticleSystem::Clear() {
    WaitForJobs();
    particles_.clear();
}

void ParticleSystem::Simulate(float seconds) {
    WaitForJobs();
    auto alive = particles_.begin();
    for (Particle& particle : particles_) {
        particle.age += seconds;
        // An age equal to the lifetime fails the test, so a zero lifetime dies in its first step.
        // Written negated, it drops a NaN age too.
        if (!(particle.age < particle.lifetime)) continue;
        particle.position += particle.velocity * seconds;
        *alive++ = particle;
    }
    particles_.erase(alive, particles_.end());
    // Emission comes after ageing, so new particles start at age 0 and first move in the next
    // step.
    if (playing_) EmitWhilePlaying(seconds);
}

void ParticleSystem::EmitWhilePlaying(float seconds) {
    if (!(seconds > 0.0f)) return;
    const float from = playTime_;
    playTime_ += seconds;
    // At 10 per second, a 0.25 s step gives 2.5: 2 are emitted and 0.5 stays. The next such step
    // reaches 3.0 and emits 3.
    rateCarry_ += rateOverTime_ * seconds;
    const float whole = std::floor(rateCarry_);
    rateCarry_ -= whole;
    // Counts are capped at the maximum as they add up, so no sum can overflow.
    int count = static_cast<int>(std::min(whole, static_cast<float>(maxParticles_)));
    // Each burst once: in the step whose span [from, playTime_) holds its time.
    for (const Burst& burst : bursts_) {
        // The half-open span gives a burst at time 0 to the first step and one on a step boundary
        // to the later step only. With a maximum of 64 and count at 50, a burst of 30 adds 14.
        if (burst.time >= from && burst.time < playTime_) count += std::min(burst.count, maxParticles_ - count);
    }
    if (count > 0) Emit(count);
}

void ParticleSystem::CompleteJobs() {
    // The handle is cleared before the wait, so an exception from Complete is not thrown again by
    // the next wait.
    const JobHandle pending = std::exchange(pendingJobs_, JobHandle());
    pending.Complete();
}

void ParticleSystem::WaitForJobs() {
    try {
        CompleteJobs();
    } catch (...) {
        // Reported to whoever completes that job's handle; here only the wait matters.
    }
}

JobHandle ParticleSystem::UnfinishedJobs() {
    if (pendingJobs_.IsCompleted()) pendingJobs_ = JobHandle();
    return pendingJobs_;
}

// Combining instead of replacing keeps earlier unfinished jobs covered by the one handle.
void ParticleSystem::AddPendingJob(const JobHandle& job) { pendingJobs_ = JobHandle::Combine(pendingJobs_, job); }

std::vector<ParticleSystem*> ParticleSystem::Affected(bool withChildren) {
    if (!withChildren) return {this};
    return Owner().GetComponentsInChildren<ParticleSystem>();
}

void ParticleSystem::Play(bool withChildren) {
    for (ParticleSystem* system : Affected(withChildren)) {
        system->playing_ = true;
        system->playTime_ = 0.0f;
        system->rateCarry_ = 0.0f;
        ++system->playCount_;
    }
}

void ParticleSystem::Stop(bool withChildren) {
    for (ParticleSystem* system : Affected(withChildren)) system->playing_ = false;
}

void ParticleSystem::OnEnable() { ParticleSimulation::Add(*this); }

// Particles and playing_ are kept, so a system enabled again carries on from where it stood.
void ParticleSystem::OnDisable() { ParticleSimulation::Remove(*this); }

// No job may outlive the particles it writes.
void ParticleSystem::OnDestroy() { WaitForJobs(); }

}  // namespace Engine
