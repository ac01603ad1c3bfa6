#pragma once
// The ears of the game: the listener's pose (the first live AudioListener component, else the
// origin) and the global pause that silences and freezes every audio source at once.
//
//     camera.AddComponent<Engine::AudioListener>();
//     Engine::AudioListener::SetPause(true);      // a host page covers the game
//     bool paused = Engine::AudioListener::Pause();
#include "engine/core/Component.h"

namespace Engine {

class AudioListener : public Component {
public:
    static bool Pause();
    static void SetPause(bool paused);
    /// Overall output volume, 0..1.
    static float Volume();
    static void SetVolume(float volume);
    /// The listener in use, or null.
    static AudioListener* Current();

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace Engine
