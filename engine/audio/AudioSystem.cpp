/*
 * Drives all registered audio sources from one frame-start hook. Each step picks the live sources,
 * advances them, reads the listener's state and passes both to the current back end. The hook is
 * installed by the first source to register or the first change of back end, whichever comes
 * first. A world reset restores the listener settings and the deterministic back end.
 */
#include "engine/audio/AudioSystem.h"

#include <algorithm>
#include <vector>

#include "engine/audio/AudioDiagnostics.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/DeterministicAudioBackend.h"
#include "engine/audio/OpenALAudioBackend.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace Engine {
namespace {

struct SystemState {
    std::vector<AudioSource*> sources;
    std::vector<AudioSource*> live;  // scratch of one step
    std::unique_ptr<AudioBackend> backend = std::make_unique<DeterministicAudioBackend>();
    FrameHook hook;
    Subscription reset;
};

// Kept for the life of the process: sources may be destroyed after static destructors ran.
SystemState& State() {
    static SystemState* state = new SystemState;
    return *state;
}

void EnsureHooked() {
    SystemState& state = State();
    // The reset subscription doubles as the "already hooked" mark, so repeated calls add no second
    // hook, which would advance the sources twice a frame.
    if (state.reset.Active()) return;
    state.hook = FrameLoop::AddHook(
        FramePhase::FrameStart, [] { AudioSystem::Step(Time::UnscaledDeltaTime()); }, AudioSystem::kFrameHookOrder);
    state.reset = FrameLoop::WorldReset().Subscribe([] {
        AudioListener::SetPause(false);
        AudioListener::SetVolume(1.0f);
        AudioSystem::UseBackend(nullptr);
    });
}

}  // namespace

AudioBackend& AudioSystem::Backend() { return *State().backend; }

void AudioSystem::UseBackend(std::unique_ptr<AudioBackend> backend) {
    EnsureHooked();
    // The old back end is destroyed by this assignment, before the drain below. Sources keep their
    // own play state, and the new back end meets them at the next Step.
    State().backend = backend ? std::move(backend) : std::make_unique<DeterministicAudioBackend>();
    AudioDiagnostics::Drain();  // what closing the last device said
}

bool AudioSystem::UseOpenAL(const std::optional<std::string>& deviceName) {
    std::unique_ptr<OpenALAudioBackend> openal = OpenALAudioBackend::Open(deviceName);
    AudioDiagnostics::Drain();  // the libraries' own account first, then our one line
    if (!openal) {
        Log::Warning("Audio: OpenAL is not available; audio plays without output");
        UseBackend(nullptr);
        return false;
    }
    // Read before the back end is moved away below.
    const bool audible = openal->IsAudible();
    Log::Info(audible ? "Audio: output on " + openal->DeviceName()
                      : std::string("Audio: no sound device; audio plays silently"));
    UseBackend(std::move(openal));
    return audible;
}

void AudioSystem::Step(double unscaledSeconds) {
    SystemState& state = State();
    state.live.clear();
    for (AudioSource* source : state.sources) {
        if (source->IsAlive()) state.live.push_back(source);
    }
    // All sources advance before the single Sync, so the back end sees positions and natural ends
    // of the same frame.
    for (AudioSource* source : state.live) source->Advance(unscaledSeconds);
    AudioListenerState listener;
    listener.paused = AudioListener::Pause();
    listener.volume = AudioListener::Volume();
    // Without a listener the pose keeps its defaults: the origin, unrotated.
    if (AudioListener* current = AudioListener::Current()) {
        listener.position = current->GetTransform().Position();
        listener.rotation = current->GetTransform().Rotation();
    }
    state.backend->Sync(state.live, listener);
    AudioDiagnostics::Drain();
}

std::size_t AudioSystem::SourceCount() { return State().sources.size(); }

void AudioSystem::Register(AudioSource& source) {
    EnsureHooked();
    State().sources.push_back(&source);
}

void AudioSystem::Unregister(AudioSource& source) {
    SystemState& state = State();
    std::erase(state.sources, &source);
    // The scratch list keeps its pointers between steps, so the source has to leave it as well.
    // The back end is told last, while the source still exists.
    std::erase(state.live, &source);
    state.backend->Forget(source);
}

}  // namespace Engine
