#pragma once
// A trigger volume that plays a random clip through the audio manager at its position and a
// particle burst when something enters it; with localOnly, only this client's own networked
// objects set it off.
//
//     trigger.audios = {splash1, splash2};
//     trigger.particleSystem = &spray;
#include <memory>
#include <vector>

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

    void OnTriggerEnter(Engine::Component& other) override;

private:
    static bool IsOwnedByThisClient(const Engine::Component& other);
};

}  // namespace GameCode::Fx
