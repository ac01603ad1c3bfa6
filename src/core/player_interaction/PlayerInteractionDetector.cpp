/*
 * Narrows nearby colliders to one player: a sphere query gives the colliders around this player,
 * each is mapped to its network object, and the spawned others inside the facing cone compete on
 * distance. The vector helpers turn vectors too short to have a direction into zero. No result is
 * kept between calls, so a target holds only for the moment of the request; IsPlayerInRange tests
 * a player by distance alone, without the cone.
 */
#include "src/core/player_interaction/PlayerInteractionDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "engine/physics/Physics.h"

namespace GameCode::Character {
namespace {

// Angle between two vectors in degrees; 0 when either is (close to) zero.
float AngleDegrees(const glm::vec3& from, const glm::vec3& to) {
    const double product = static_cast<double>(glm::length(from)) * static_cast<double>(glm::length(to));
    if (product < PlayerInteractionDetector::kMinLengthProduct) return 0.0f;
    // Rounding can push the quotient just past 1 or -1, where acos gives NaN; a NaN angle would
    // pass the cone test below.
    const double cosine = std::clamp(static_cast<double>(glm::dot(from, to)) / product, -1.0, 1.0);
    return static_cast<float>(std::acos(cosine) * 180.0 / 3.14159265358979323846);
}

glm::vec3 Normalised(const glm::vec3& v) {
    const float length = glm::length(v);
    return length > PlayerInteractionDetector::kMinDirectionLength ? v / length : glm::vec3(0.0f);
}

}  // namespace

Engine::Net::NetworkObject* PlayerInteractionDetector::GetNearestInteractablePlayer() const {
    if (!IsClientStarted()) return nullptr;
    const glm::vec3 origin = GetTransform().Position();
    const glm::vec3 forward = GetTransform().Forward();
    Engine::Net::NetworkObject* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (const Engine::Ref<Engine::Collider>& collider : Engine::Physics::OverlapSphere(origin, detectionRadius, playerLayer)) {
        if (!collider) continue;
        Engine::Net::NetworkObject* candidate = collider->NearestNetworkObject();
        // The sphere also touches this player's own colliders, so its own network object has to be
        // skipped.
        if (candidate == nullptr || candidate == GetNetworkObject() || !candidate->IsSpawned()) continue;
        const glm::vec3 position = candidate->GetTransform().Position();
        // The cone opens half to each side: with 120 degrees, a player 45 degrees off the facing
        // stays and one at 70 is dropped. A player on the very same spot has no direction, counts
        // as 0 degrees and stays.
        if (AngleDegrees(forward, Normalised(position - origin)) > detectionAngle * 0.5f) continue;
        const float distance = glm::distance(origin, position);
        // A player with several colliders comes up more than once; the strict comparison makes the
        // repeats harmless.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

bool PlayerInteractionDetector::IsPlayerInRange(const Engine::Net::NetworkObject* player) const {
    return player != nullptr && glm::distance(GetTransform().Position(), player->GetTransform().Position()) <= detectionRadius;
}

}  // namespace GameCode::Character
