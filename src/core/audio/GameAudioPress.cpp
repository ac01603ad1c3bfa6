/*
 * Turns a primary-button press into one request to the audio manager, at volume 1 and weight 0;
 * audioClick takes precedence over the audioClicks list.
 */
#include "src/core/audio/GameAudioPress.h"

#include "engine/core/Random.h"
#include "src/core/audio/GameAudioManagerSingleton.h"

namespace GameCode::Core {

void GameAudioPress::OnPointerDown(int button) {
    if (button != kPrimaryButton) return;
    // An unset link skips the check, but a link whose button no longer exists blocks the sound.
    if (!linkedSelectable.IsEmpty()) {
        const Engine::UI::Button* control = linkedSelectable.Get();
        if (control == nullptr || !control->Interactable() || !control->IsActiveAndEnabled()) return;
    }
    GameAudioManagerSingleton* audio = FindAudioManagerSingleton();
    if (audio == nullptr) return;
    std::shared_ptr<Engine::AudioClip> clip = audioClick;
    if (!clip) {
        if (audioClicks.empty()) return;
        clip = audioClicks[static_cast<std::size_t>(Engine::Random::Range(0, static_cast<int>(audioClicks.size())))];
    }
    audio->TryPlayInterfaceAudio(std::move(clip), 1.0f, 0);
}

}  // namespace GameCode::Core
