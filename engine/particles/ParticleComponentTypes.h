#pragma once
// Registers the particle component types with the component registry, so that object templates
// and scenes stored as data can hold them.
//
//     Engine::RegisterParticleComponentTypes();   // once, before loading data that names them
//     // {"type": "ParticleSystem", "fields": {"maxParticles": 64, "startLifetime": 2}}

namespace Engine {

/// "ParticleSystem" with "maxParticles", "startLifetime" and "startSpeed".
void RegisterParticleComponentTypes();

}  // namespace Engine
