/*
 * Keeps the enabled particle systems in a list sorted by instance id and steps them from a single
 * frame-loop hook. The first Add installs that hook, and RunPhase then works on a snapshot of the
 * list, so systems may be added or removed while it runs.
 */
#include "engine/particles/ParticleSimulation.h"

#include <algorithm>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/Time.h"
#include "engine/particles/ParticleSystem.h"

namespace Engine {
namespace {

struct Registry {
    std::vector<ParticleSystem*> systems;  // by instance id
    bool hooked = false;
};

Registry& Systems() {
    // Allocated once and not deleted, so the list still exists if a system is removed during
    // static destruction.
    static auto* registry = new Registry();
    return *registry;
}

bool ByInstanceId(const ParticleSystem* a, const ParticleSystem* b) { return a->InstanceId() < b->InstanceId(); }

}  // namespace

void ParticleSimulation::Add(ParticleSystem& system) {
    Registry& registry = Systems();
    if (!registry.hooked) {
        // Kept for the process, like the registry.
        FrameLoop::AddHook(FramePhase::ParticleSimulation, [] { RunPhase(); }).Release();
        registry.hooked = true;
    }
    auto& systems = registry.systems;
    const auto at = std::lower_bound(systems.begin(), systems.end(), &system, ByInstanceId);
    // A system already in the list is found at its own place, so adding it twice does not simulate
    // it twice.
    if (at == systems.end() || *at != &system) systems.insert(at, &system);
}

void ParticleSimulation::Remove(ParticleSystem& system) {
    auto& systems = Systems().systems;
    const auto at = std::lower_bound(systems.begin(), systems.end(), &system, ByInstanceId);
    if (at != systems.end() && *at == &system) systems.erase(at);
}

void ParticleSimulation::RunPhase() {
    // Over handles to a copy: a system destroyed meanwhile is skipped, never touched.
    std::vector<Ref<ParticleSystem>> systems(Systems().systems.begin(), Systems().systems.end());
    const float seconds = Time::DeltaTime();
    for (const Ref<ParticleSystem>& system : systems) {
        // The snapshot still holds a system that an earlier one disabled during this pass, so the
        // state is tested again here.
        if (!system || !system->IsActiveAndEnabled()) continue;
        try {
            system->Simulate(seconds);
        } catch (...) {
            Log::CurrentException();
        }
    }
}

}  // namespace Engine
