#pragma once
// Picks the player that a hug or lift request is aimed at: the nearest networked player on the
// player layers within detectionRadius and within half of detectionAngle of this player's facing.
// Runs only when a request is made.
//
//     Engine::Net::NetworkObject* target = detector.GetNearestInteractablePlayer();
//     if (target != nullptr) controller.RequestHugServerRpc.Send(target->ObjectId());
#include <cstdint>

#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkObject.h"

namespace GameCode::Character {

class PlayerInteractionDetector : public Engine::Net::NetworkBehaviour {
public:
    static constexpr float kMinDirectionLength = 0.00001f;
    static constexpr double kMinLengthProduct = 1e-15;

    float detectionRadius = 2.0f;   ///< world units
    float detectionAngle = 120.0f;  ///< full opening of the facing cone, degrees
    std::int32_t playerLayer = 0;   ///< layer mask of player colliders

    /// The nearest interactable player, or null (also when this client side has not started).
    /// On equal distances the collider found first wins.
    Engine::Net::NetworkObject* GetNearestInteractablePlayer() const;
    /// The player is set and at most detectionRadius away.
    bool IsPlayerInRange(const Engine::Net::NetworkObject* player) const;
};

}  // namespace GameCode::Character
