/*
 * Registers ParticleSystem with the component registry and ties each JSON field name to a lambda
 * that converts the value and passes it to the matching setter. The two helpers check shape before
 * converting and throw std::invalid_argument, so a refused value never reaches its setter.
 */
#include "engine/particles/ParticleComponentTypes.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/particles/ParticleSystem.h"

namespace Engine {
namespace {

// Integers pass as well as fractions; the check also stops true, which get<float> would convert to
// 1.
float Number(const nlohmann::json& value, const char* what) {
    if (!value.is_number()) throw std::invalid_argument(std::string("a particle system's ") + what + " is a number");
    return value.get<float>();
}

// [{"time": seconds after Play, "count": particles}, ...]
std::vector<ParticleSystem::Burst> ReadBursts(const nlohmann::json& value) {
    if (!value.is_array()) throw std::invalid_argument("a particle system's bursts are a list");
    std::vector<ParticleSystem::Burst> bursts;
    for (const nlohmann::json& entry : value) {
        // The order matters: operator[] on a const object needs the key to exist, so contains runs
        // first. A count of 2.5 is refused, while a time may be 1 or 0.5.
        if (!entry.is_object() || !entry.contains("time") || !entry.contains("count") || !entry["count"].is_number_integer()) {
            throw std::invalid_argument("a particle burst is {\"time\": seconds, \"count\": particles}");
        }
        bursts.push_back({Number(entry["time"], "burst time"), entry["count"].get<int>()});
    }
    // An empty array gives an empty list.
    return bursts;
}

}  // namespace

void RegisterParticleComponentTypes() {
    ComponentRegistry::Register<ParticleSystem>("ParticleSystem")
        .Field("maxParticles", [](ParticleSystem& s, const nlohmann::json& v) { s.SetMaxParticles(v.get<int>()); })
        .Field("startLifetime", [](ParticleSystem& s, const nlohmann::json& v) { s.SetStartLifetime(v.get<float>()); })
        .Field("startSpeed", [](ParticleSystem& s, const nlohmann::json& v) { s.SetStartSpeed(v.get<float>()); })
        .Field("rateOverTime", [](ParticleSystem& s, const nlohmann::json& v) { s.SetRateOverTime(Number(v, "rateOverTime")); })
        .Field("bursts", [](ParticleSystem& s, const nlohmann::json& v) { s.SetBursts(ReadBursts(v)); });
}

}  // namespace Engine
