/*
 * Converts between a particle's age and its share of the lifetime in percent. Writing a percentage
 * changes the age and leaves the lifetime alone.
 */
#include "engine/particles/ParticleSystemJobData.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Engine {

float ParticleSystemJobData::AliveTimePercent(int index) const {
    const Particle& particle = At(index);
    // A zero, negative or NaN lifetime counts as fully spent and is never divided by.
    if (!(particle.lifetime > 0.0f)) return kDeadPercent;
    return std::min(kDeadPercent, particle.age / particle.lifetime * kDeadPercent);
}

void ParticleSystemJobData::SetAliveTimePercent(int index, float percent) {
    if (std::isnan(percent)) throw std::invalid_argument("an alive-time percentage cannot be NaN");
    Particle& particle = At(index);
    // 150 becomes 100 and -10 becomes 0. NaN is rejected earlier because clamp would let it
    // through.
    const float clamped = std::clamp(percent, 0.0f, kDeadPercent);
    // Exactly the lifetime at 100 %, so that the particle is certain to die.
    particle.age = clamped >= kDeadPercent ? particle.lifetime : particle.lifetime * clamped / kDeadPercent;
}

// Const applies to the view, not to the particles behind it, so a writable reference can be
// returned.
Particle& ParticleSystemJobData::At(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= particles_.size()) {
        throw std::out_of_range("particle index out of range");
    }
    return particles_[static_cast<std::size_t>(index)];
}

}  // namespace Engine
