#pragma once
// Keeps a foreign audio source at a category's volume (times volumeScale) and in its mixer group.
// The first enable applies the volume, the start subscribes to the category's changes.
#include <cstdint>

#include "engine/audio/AudioSource.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class GameAudioVolumeHelper : public Engine::Component {
public:
    enum class AudioType : std::int32_t { Interface = 0, Battle = 1, Music = 2 };

    Engine::Ref<Engine::AudioSource> audioSource;
    AudioType audioType = AudioType::Battle;
    float volumeScale = 1.0f;

    void OnVolumeChanged(float volume);

    void OnEnable() override;
    void Start() override;
    void OnDestroy() override;
};

}  // namespace GameCode::Core
