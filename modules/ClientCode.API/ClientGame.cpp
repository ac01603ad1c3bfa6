/*
 * Adds a handler that logs the client id once the client has started; the id is read when the
 * event fires, through a captured reference, so the manager must outlive the handler.
 */
#include "modules/ClientCode.API/ClientGame.h"

#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/Log.h"
#include "modules/GameCode.Data/DemoRules.h"

namespace ClientCode::API {

using GameCode::Data::DemoRules;

void ClientGame::Attach(Engine::Net::NetworkManager& manager) {
    manager.OnClientStarted.Add(
        [&manager] {
            Engine::Log::Info(std::string(DemoRules::LogTag()) + "Joined as client " +
                              std::to_string(manager.LocalConnection().ClientId()));
        },
        &manager);
}

}  // namespace ClientCode::API

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "ClientCode.API", nullptr, 0};
