/*
 * Adds a handler that spawns the player template for the new connection and then logs its client
 * id. The template must be registered under the same DemoRules name before a client connects, and
 * the captured manager must outlive the handler.
 */
#include "modules/ServerCode.API/ServerGame.h"

#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/Log.h"
#include "modules/GameCode.Data/DemoRules.h"

namespace ServerCode::API {

using GameCode::Data::DemoRules;

void ServerGame::Attach(Engine::Net::NetworkManager& manager) {
    manager.OnRemoteConnected.Add(
        [&manager](const Engine::Net::NetworkConnection& connection) {
            manager.Spawn(DemoRules::PlayerTemplate(), connection);
            Engine::Log::Info(std::string(DemoRules::LogTag()) + "Player joined: " +
                              std::to_string(connection.ClientId()));
        },
        &manager);
}

}  // namespace ServerCode::API

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "ServerCode.API", nullptr, 0};
