#pragma once
// Plays its voice line each time the component is enabled.
#include "engine/assets/AssetReference.h"
#include "engine/core/Component.h"

namespace GameCode::Core {

class GameAudioVoiceAutoPlay : public Engine::Component {
public:
    Engine::AssetReference voiceReference;

    void OnEnable() override;
};

}  // namespace GameCode::Core
