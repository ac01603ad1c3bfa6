#pragma once
// Plays its track as looping music (with a fade-in) when it starts; destroying it leaves the
// music playing.
#include "engine/assets/AssetReference.h"
#include "engine/core/Component.h"

namespace GameCode::Core {

class GameAudioAreaMusic : public Engine::Component {
public:
    Engine::AssetReference musicReference;

    void Start() override;
};

}  // namespace GameCode::Core
