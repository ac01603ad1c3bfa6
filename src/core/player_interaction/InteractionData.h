#pragma once
// Interaction records for the downloaded code; the controller itself does not use them.
#include <cstdint>

namespace GameCode::Character {

enum class InteractionType : std::int32_t { Hug = 0, Lift = 1 };

struct InteractionData {
    std::int32_t InitiatorObjectId = -1;
    std::int32_t TargetObjectId = -1;
    InteractionType Type = InteractionType::Hug;
    float StartTime = 0.0f;
};

}  // namespace GameCode::Character
