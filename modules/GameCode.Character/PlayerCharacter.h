#pragma once
// The demo's player: a networked object built from the player template on every side, with the
// interaction controller and its target detector, so that players near each other can hug and
// lift through the server.
//
//     GameCode::Character::PlayerCharacter::RegisterTemplate(manager);   // same order on every side
#include "engine/net/NetworkManager.h"

namespace GameCode::Character {

class PlayerCharacter {
public:
    static constexpr const char* kObjectName = "Player";
    static constexpr int kPlayerLayer = 8;
    static constexpr float kBodyRadius = 0.4f;
    static constexpr float kLiftBoneHeight = 1.6f;

    static void RegisterTemplate(Engine::Net::NetworkManager& manager);
};

}  // namespace GameCode::Character
