#pragma once
// The back end without a device: nothing is heard, and the sources' state is exactly what the
// frame clock made of it. Every behaviour test runs on it; it is also the fallback output.
#include "engine/audio/AudioBackend.h"

namespace Engine {

class DeterministicAudioBackend final : public AudioBackend {
public:
    std::string_view Name() const override { return "deterministic"; }
    bool IsAudible() const override { return false; }
    void Sync(std::span<AudioSource* const>, const AudioListenerState&) override {}
    void Forget(const AudioSource&) override {}
};

}  // namespace Engine
