#pragma once
// Drives the local player's interaction controller for --interact and records what the local
// player went through, for the summary line. Called once per frame after the start-up.
//
//     InteractionScript script("hug");
//     script.Tick(manager, realSeconds);          // each frame
//     line += "; interaction: " + script.Report();
#include <string>
#include <vector>

#include "engine/net/NetworkManager.h"
#include "src/core/player_interaction/PlayerInteractionState.h"

namespace VeltoApp {

class InteractionScript {
public:
    static constexpr double kRetrySeconds = 1.0;     ///< between requests while nothing happens
    static constexpr double kHoldLiftSeconds = 2.0;  ///< a scripted lift is let go after this

    /// mode: "hug", "lift", or empty to only watch.
    explicit InteractionScript(std::string mode) : mode_(std::move(mode)) {}

    void Tick(Engine::Net::NetworkManager* manager, double now);
    /// The local player's states in order ("None > InitiatingHug > Hugging > None"), or "none".
    std::string Report() const;

private:
    /// Appends the state when it differs from the last one seen.
    void Note(GameCode::Character::PlayerInteractionState state);

    std::string mode_;
    std::vector<GameCode::Character::PlayerInteractionState> seen_;
    double nextRequest_ = 0.0;
    double liftedSince_ = -1.0;
    bool done_ = false;
};

}  // namespace VeltoApp
