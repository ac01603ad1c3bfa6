#pragma once
// The demo's player: a networked object built from the player template on every side.
//
//     GameCode::Character::PlayerCharacter::RegisterTemplate(manager);   // same order on every side
#include "engine/net/NetworkManager.h"

namespace GameCode::Character {

class PlayerCharacter {
public:
    static constexpr const char* kObjectName = "Player";

    static void RegisterTemplate(Engine::Net::NetworkManager& manager);
};

}  // namespace GameCode::Character
