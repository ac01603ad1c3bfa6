/*
 * Registers ParticleSystem under its name with three JSON fields, each applied through the
 * component's setter.
 */
#include "engine/particles/ParticleComponentTypes.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/particles/ParticleSystem.h"

namespace Engine {

void RegisterParticleComponentTypes() {
    // get throws on a mismatched JSON type such as a string; a fractional maxParticles is
    // truncated, 2.5 becoming 2.
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem")
        .Field("maxParticles", [](ParticleSystem& s, const nlohmann::json& v) { s.SetMaxParticles(v.get<int>()); })
        .Field("startLifetime", [](ParticleSystem& s, const nlohmann::json& v) { s.SetStartLifetime(v.get<float>()); })
        .Field("startSpeed", [](ParticleSystem& s, const nlohmann::json& v) { s.SetStartSpeed(v.get<float>()); });
}

}  // namespace Engine
