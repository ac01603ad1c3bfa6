#pragma once
// A named output group of the mixer. Groups are process-wide and made on first use, so every
// template that names "Music" gets the same group; compare them by pointer.
//
//     std::shared_ptr<Engine::AudioMixerGroup> music = Engine::AudioMixerGroup::Get("Music");
//     source.SetOutputAudioMixerGroup(music);
#include <memory>
#include <string>

namespace Engine {

class AudioMixerGroup {
public:
    /// The group of that name; the same object for the life of the process.
    static std::shared_ptr<AudioMixerGroup> Get(const std::string& name);

    const std::string& Name() const { return name_; }

    explicit AudioMixerGroup(std::string name) : name_(std::move(name)) {}

private:
    std::string name_;
};

}  // namespace Engine
