#pragma once
// Keeps every audio source, moves them on once a frame (at frame start, by the frame's unscaled
// delta) and hands them to the back end. The deterministic back end is in use until another is
// chosen; FrameLoop::ResetWorld returns to it and lifts the listener pause.
//
//     Engine::AudioSystem::UseOpenAL();                 // the client at start-up
//     Engine::AudioSystem::UseBackend(std::make_unique<MyBackend>());
//     std::string_view name = Engine::AudioSystem::Backend().Name();
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "engine/audio/AudioBackend.h"

namespace Engine {

class AudioSystem {
public:
    /// Among the frame-start hooks: after the web pump and the asset system, before the updates.
    static constexpr int kFrameHookOrder = -20;

    static AudioBackend& Backend();
    /// Null puts the deterministic back end back.
    static void UseBackend(std::unique_ptr<AudioBackend> backend);
    /// OpenAL Soft on the named device (the default device when none); a machine without a sound
    /// device gets OpenAL's silent loopback device, and without OpenAL the deterministic back end
    /// stays. Logs which output is in use; returns whether it is audible.
    static bool UseOpenAL(const std::optional<std::string>& deviceName = std::nullopt);

    /// Moves every playing source on by seconds and syncs the back end (the frame hook's work).
    static void Step(double unscaledSeconds);
    static std::size_t SourceCount();

private:
    friend class AudioSource;
    static void Register(AudioSource& source);
    static void Unregister(AudioSource& source);
};

}  // namespace Engine
