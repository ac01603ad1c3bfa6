#pragma once
// The demo's client rules: report the connection once the server has welcomed this client.
//
//     ClientCode::API::ClientGame::Attach(manager);   // before the client connects
#include "engine/net/NetworkManager.h"

namespace ClientCode::API {

class ClientGame {
public:
    static void Attach(Engine::Net::NetworkManager& manager);
};

}  // namespace ClientCode::API
