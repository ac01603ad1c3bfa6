#pragma once
// Scene queries against the enabled colliders: rays and sphere overlaps, from the main thread or
// from jobs. Queries only read; the collider set is synced on the main thread (at each fixed
// step, at the first main-thread query of a frame, after colliders change, or on SyncTransforms).
//
//     Engine::RaycastHit hit;
//     if (Engine::Physics::Raycast(eye, forward, hit, 20.0f, 1 << kGroundLayer)) Land(hit.point);
//     auto near = Engine::Physics::OverlapSphere(position, 2.0f, playerMask);   // by creation order
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/physics/Collider.h"
#include "engine/physics/QueryParameters.h"
#include "engine/physics/RaycastCommand.h"
#include "engine/physics/RaycastHit.h"

namespace Engine {

class Physics {
public:
    static constexpr std::int32_t kAllLayers = QueryParameters::kAllLayers;

    /// Whether queries that use the global setting hit trigger colliders (true at start).
    static bool QueriesHitTriggers();
    static void SetQueriesHitTriggers(bool hit);
    /// Whether a query with this setting hits triggers now.
    static bool HitsTriggers(QueryTriggerInteraction triggers);

    /// The nearest hit within maxDistance, or false with hit emptied. A ray starting inside a
    /// collider hits it at distance 0; a zero or NaN direction, or a NaN or negative distance,
    /// hits nothing. Equal distances go to the collider created first.
    static bool Raycast(const glm::vec3& origin, const glm::vec3& direction, RaycastHit& hit,
                        float maxDistance = std::numeric_limits<float>::infinity(), std::int32_t layerMask = kAllLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const RaycastCommand& command, RaycastHit& hit);

    /// Colliders touching the solid sphere, in creation order. Throws std::invalid_argument for
    /// a non-finite centre or a negative or non-finite radius.
    static std::vector<Ref<Collider>> OverlapSphere(const glm::vec3& centre, float radius,
                                                    std::int32_t layerMask = kAllLayers,
                                                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    /// As OverlapSphere into results; returns how many were written (the first ones in creation
    /// order when more touch than fit).
    static std::size_t OverlapSphereNonAlloc(const glm::vec3& centre, float radius, std::span<Ref<Collider>> results,
                                             std::int32_t layerMask = kAllLayers,
                                             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    /// Main thread: makes queries see the colliders' transforms as they are now.
    static void SyncTransforms();
};

}  // namespace Engine
