/*
 * Keeps the global pause, the volume and the list of listeners in one function-local state.
 * Components join the list in Awake and leave it in OnDestroy. Current searches it afresh on each
 * call, so disabling a listener hands over to the next usable one.
 */
#include "engine/audio/AudioListener.h"

#include <algorithm>
#include <vector>

#include "engine/core/Ref.h"

namespace Engine {
namespace {

struct ListenerState {
    bool paused = false;
    float volume = 1.0f;
    std::vector<Ref<AudioListener>> listeners;
};

ListenerState& State() {
    static ListenerState state;
    return state;
}

}  // namespace

bool AudioListener::Pause() { return State().paused; }

void AudioListener::SetPause(bool paused) { State().paused = paused; }

float AudioListener::Volume() { return State().volume; }

void AudioListener::SetVolume(float volume) { State().volume = std::clamp(volume, 0.0f, 1.0f); }

AudioListener* AudioListener::Current() {
    for (const Ref<AudioListener>& listener : State().listeners) {
        if (AudioListener* live = listener.Get(); live != nullptr && live->IsActiveAndEnabled()) return live;
    }
    return nullptr;
}

void AudioListener::Awake() { State().listeners.emplace_back(this); }

void AudioListener::OnDestroy() {
    auto& all = State().listeners;
    // Also sweeps out references whose listener has already gone.
    std::erase_if(all, [this](const Ref<AudioListener>& l) { return l.Get() == nullptr || l.Get() == this; });
}

}  // namespace Engine
