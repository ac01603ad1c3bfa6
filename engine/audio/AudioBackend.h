#pragma once
// Where the audio sources' sound goes. The sources keep their own play state on the frame clock;
// once a frame, after they have moved on, the audio system hands them to the back end, which
// brings its output in line. Two implementations: DeterministicAudioBackend (no device; tests)
// and OpenALAudioBackend (OpenAL Soft).
#include <span>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {

class AudioSource;

struct AudioListenerState {
    bool paused = false;
    float volume = 1.0f;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::string_view Name() const = 0;
    /// True when the output reaches a sound device.
    virtual bool IsAudible() const = 0;
    /// Every live source, after this frame's advance.
    virtual void Sync(std::span<AudioSource* const> sources, const AudioListenerState& listener) = 0;
    /// The source is going away; drop whatever the back end holds for it.
    virtual void Forget(const AudioSource& source) = 0;
};

}  // namespace Engine
