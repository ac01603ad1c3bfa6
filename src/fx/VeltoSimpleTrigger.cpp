/*
 * Answers an object entering the trigger with a random clip and a particle burst, which do not
 * depend on each other: either can be absent.
 */
#include "src/fx/VeltoSimpleTrigger.h"

#include "engine/core/Random.h"
#include "engine/net/NetworkBehaviour.h"
#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Fx {

// An object without a NetworkBehaviour counts as not owned, so under localOnly it sets nothing
// off.
bool VeltoSimpleTrigger::IsOwnedByThisClient(const Engine::Component& other) {
    const auto* networked = other.Owner().GetComponent<Engine::Net::NetworkBehaviour>();
    return networked != nullptr && networked->IsClientStarted() && networked->IsOwner();
}

void VeltoSimpleTrigger::OnTriggerEnter(Engine::Component& other) {
    if (localOnly && !IsOwnedByThisClient(other)) return;
    Core::GameAudioManagerSingleton* audio = nullptr;
    // An empty list has no index to pick.
    if (!audios.empty() && Core::GameAudioManagerSingleton::TryGetSingleton(audio)) {
        const int pick = Engine::Random::Range(0, static_cast<int>(audios.size()));
        audio->TryPlayBattleAudio(audios[static_cast<std::size_t>(pick)], GetTransform().Position(), 1.0f, 0);
    }
    if (particleSystem) particleSystem->Play(true);
}

}  // namespace GameCode::Fx
