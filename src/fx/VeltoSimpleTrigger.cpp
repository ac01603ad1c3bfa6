/*
 * Fills the trigger's clip slots through asynchronous loads and, when something enters, plays one
 * of them at random together with the particles. clipLoads_ keeps a handle for each load started,
 * so that a new LoadClips call or the component's destruction can give it back. Completions may
 * come late, so they reach the trigger through a reference that can turn null.
 */
#include "src/fx/VeltoSimpleTrigger.h"

#include <utility>

#include "engine/assets/Assets.h"
#include "engine/core/Random.h"
#include "engine/net/NetworkBehaviour.h"
#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Fx {

bool VeltoSimpleTrigger::IsOwnedByThisClient(const Engine::Component& other) {
    const auto* networked = other.Owner().GetComponent<Engine::Net::NetworkBehaviour>();
    return networked != nullptr && networked->IsClientStarted() && networked->IsOwner();
}

void VeltoSimpleTrigger::LoadClips(const std::vector<std::string>& keys) {
    ReleaseClipLoads();
    // The slots exist before the first load starts, since a completion whose index lies outside
    // the list gives its clip back instead of storing it.
    audios.assign(keys.size(), nullptr);
    Engine::Ref<VeltoSimpleTrigger> self = this;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto load = Engine::Assets::LoadAssetAsync<Engine::AudioClip>(keys[i]);
        clipLoads_.push_back(load);
        // The list may have been shortened or the slot filled by other code meanwhile; a clip that
        // no slot takes is given back at once (also for a trigger destroyed before it ever woke,
        // which gets no OnDestroy).
        load.OnCompleted([self, i](const auto& done) {
            VeltoSimpleTrigger* live = self.Get();
            const bool wanted = live != nullptr && i < live->audios.size() && live->audios[i] == nullptr;
            if (wanted && done.Succeeded()) {
                live->audios[i] = done.Result();
            } else if (done.IsValid()) {
                Engine::Assets::Release(done);
            }
        });
    }
}

void VeltoSimpleTrigger::ReleaseClipLoads() {
    const std::vector<Engine::AssetOperation> loads = std::exchange(clipLoads_, {});
    for (const Engine::AssetOperation& load : loads) {
        if (load.IsValid()) Engine::Assets::Release(load);
    }
}

void VeltoSimpleTrigger::OnDestroy() { ReleaseClipLoads(); }

void VeltoSimpleTrigger::OnTriggerEnter(Engine::Component& other) {
    if (localOnly && !IsOwnedByThisClient(other)) return;
    Core::GameAudioManagerSingleton* audio = nullptr;
    if (!audios.empty() && Core::GameAudioManagerSingleton::TryGetSingleton(audio)) {
        // The pick is used directly as an index, so this relies on Range leaving out its upper
        // bound: three clips give 0, 1 or 2. A slot still loading holds null and can be picked
        // too.
        const int pick = Engine::Random::Range(0, static_cast<int>(audios.size()));
        audio->TryPlayBattleAudio(audios[static_cast<std::size_t>(pick)], GetTransform().Position(), 1.0f, 0);
    }
    if (particleSystem) particleSystem->Play(true);
}

}  // namespace GameCode::Fx
