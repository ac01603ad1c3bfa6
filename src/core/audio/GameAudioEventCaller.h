#pragma once
// Play methods for events wired in data: an interface sound, or music by key or reference.
#include <memory>
#include <string>

#include "engine/assets/AssetReference.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"

namespace GameCode::Core {

class GameAudioEventCaller : public Engine::Component {
public:
    void PlayAudio(std::shared_ptr<Engine::AudioClip> clip);
    void PlayMusicPath(const std::string& musicPath);
    void PlayMusicAsset(const Engine::AssetReference& reference);
};

}  // namespace GameCode::Core
