#pragma once
// Registers the particle component types with the component registry, so that object templates
// and scenes stored as data can hold them.
//
//     Engine::RegisterParticleComponentTypes();   // once, before loading data that names them
//     // {"type": "ParticleSystem", "fields": {"maxParticles": 64, "startLifetime": 2,
//     //   "rateOverTime": 10, "bursts": [{"time": 0, "count": 30}]}}

namespace Engine {

/// "ParticleSystem" with "maxParticles", "startLifetime", "startSpeed" and its emission settings
/// "rateOverTime" (particles per second) and "bursts" (each a time after Play and a count).
void RegisterParticleComponentTypes();

}  // namespace Engine
