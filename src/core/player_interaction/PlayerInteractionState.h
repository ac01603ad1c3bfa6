#pragma once
// The interaction state of one player, as the server decides it (synchronised variable #0 of
// PlayerInteractionController).
#include <cstdint>
#include <string_view>

namespace GameCode::Character {

enum class PlayerInteractionState : std::int32_t {
    None = 0,
    InitiatingHug = 1,
    Hugging = 2,
    BeingHugged = 3,
    Lifting = 4,
    BeingLifted = 5,
};

/// The state's name, as log lines show it.
std::string_view ToString(PlayerInteractionState state);

}  // namespace GameCode::Character
