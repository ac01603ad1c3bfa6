/*
 * Follows the local player's interaction state frame by frame and, when a mode is set, repeats the
 * request until the interaction happens once. Tick notes the state before it decides anything, so
 * the record goes on in watch-only mode and after the script is done; Report joins that record.
 */
#include "apps/client/InteractionScript.h"

#include "engine/net/NetworkObject.h"
#include "src/core/player_interaction/PlayerInteractionController.h"

namespace VeltoApp {

using GameCode::Character::PlayerInteractionController;
using State = GameCode::Character::PlayerInteractionState;

void InteractionScript::Tick(Engine::Net::NetworkManager* manager, double now) {
    if (manager == nullptr || !manager->IsClientStarted()) {
        // Without a connection the player is in no interaction: the list ends as the player is.
        Note(State::None);
        return;
    }
    PlayerInteractionController* mine = PlayerInteractionController::Of(manager->LocalConnection().FirstObject());
    if (mine == nullptr) return;
    const State state = mine->CurrentState();
    Note(state);
    if (mode_.empty() || done_) return;
    if (state == State::Hugging) done_ = true;
    if (state == State::Lifting) {
        // A negative value means that no lift is being timed. A lift first seen at 10.0 is
        // released in the first frame at or after 12.0.
        if (liftedSince_ < 0.0) liftedSince_ = now;
        if (now - liftedSince_ >= kHoldLiftSeconds) {
            mine->ReleaseLiftedPlayer();
            done_ = true;
        }
        return;
    }
    // Someone else's player must be here before a request can find a target.
    if (state != State::None || now < nextRequest_ || manager->ClientObjects().size() < 2) return;
    // Set before the request, so an unanswered one is repeated after a second and not every frame.
    nextRequest_ = now + kRetrySeconds;
    if (mode_ == "hug") {
        mine->RequestHugInteraction();
    } else {
        mine->RequestLiftInteraction();
    }
}

void InteractionScript::Note(State state) {
    if (seen_.empty() || seen_.back() != state) seen_.push_back(state);
}

std::string InteractionScript::Report() const {
    // A single entry is only the state the player began with, so nothing happened.
    if (seen_.size() <= 1) return "none";
    std::string text;
    for (State state : seen_) {
        if (!text.empty()) text += " > ";
        text += GameCode::Character::ToString(state);
    }
    return text;
}

}  // namespace VeltoApp
