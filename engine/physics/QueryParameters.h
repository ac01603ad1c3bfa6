#pragma once
// What one query may hit: a mask of layers and whether trigger colliders count.
//
//     Engine::QueryParameters only(1 << 8, Engine::QueryTriggerInteraction::Ignore);
#include <cstdint>

namespace Engine {

enum class QueryTriggerInteraction : std::uint8_t {
    UseGlobal,  ///< as Physics::QueriesHitTriggers() says when the query runs
    Ignore,
    Collide,
};

struct QueryParameters {
    static constexpr std::int32_t kAllLayers = -1;

    std::int32_t layerMask = kAllLayers;  ///< bit n set: colliders on layer n count
    QueryTriggerInteraction hitTriggers = QueryTriggerInteraction::UseGlobal;

    QueryParameters() = default;
    QueryParameters(std::int32_t mask, QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal)
        : layerMask(mask), hitTriggers(triggers) {}
};

}  // namespace Engine
