/*
 * Keeps one shared group per exact name in a function-local map, creating it on the first request.
 */
#include "engine/audio/AudioMixerGroup.h"

#include <map>

namespace Engine {

std::shared_ptr<AudioMixerGroup> AudioMixerGroup::Get(const std::string& name) {
    static std::map<std::string, std::shared_ptr<AudioMixerGroup>, std::less<>> groups;
    auto& slot = groups[name];
    if (!slot) slot = std::make_shared<AudioMixerGroup>(name);
    return slot;
}

}  // namespace Engine
