#pragma once
// The demo's server rules: every client that connects gets a player object that it owns.
//
//     ServerCode::API::ServerGame::Attach(manager);   // before the server starts
#include "engine/net/NetworkManager.h"

namespace ServerCode::API {

class ServerGame {
public:
    static void Attach(Engine::Net::NetworkManager& manager);
};

}  // namespace ServerCode::API
