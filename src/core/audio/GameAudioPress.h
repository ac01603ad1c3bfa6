#pragma once
// The click sound of an interface control: a primary-button press plays audioClick, or a random
// one of audioClicks, as an interface sound (only while the linked control is interactable).
//
//     press.OnPointerDown(0);    // the pointer system calls it with the button index
#include <memory>
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Button.h"

namespace GameCode::Core {

class GameAudioPress : public Engine::Component {
public:
    static constexpr int kPrimaryButton = 0;

    /// May be empty.
    Engine::Ref<Engine::UI::Button> linkedSelectable;
    std::shared_ptr<Engine::AudioClip> audioClick;
    std::vector<std::shared_ptr<Engine::AudioClip>> audioClicks;

    void OnPointerDown(int button);
};

}  // namespace GameCode::Core
