#pragma once
// A trigger volume that plays a random clip through the audio manager at its position and a
// particle burst when something enters it; with localOnly, only this client's own networked
// objects set it off.
//
//     trigger.audios = {splash1, splash2};
//     trigger.particleSystem = &spray;
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/AssetOperation.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/particles/ParticleSystem.h"

namespace GameCode::Fx {

class VeltoSimpleTrigger final : public Engine::Component {
public:
    std::vector<std::shared_ptr<Engine::AudioClip>> audios;
    Engine::Ref<Engine::ParticleSystem> particleSystem;
    bool localOnly = false;

    /// Sets audios to one empty slot per key and loads the clips; a load fills its slot when it
    /// completes, if that slot still exists and is still empty, and is released at once
    /// otherwise. Loads started earlier are released first, the rest when the component is
    /// destroyed.
    void LoadClips(const std::vector<std::string>& keys);

    void OnTriggerEnter(Engine::Component& other) override;
    void OnDestroy() override;

private:
    static bool IsOwnedByThisClient(const Engine::Component& other);
    void ReleaseClipLoads();

    std::vector<Engine::AssetOperation> clipLoads_;
};

}  // namespace GameCode::Fx
