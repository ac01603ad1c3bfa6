/*
 * Finds the network manager by searching scene roots, attaches the player template and the rules
 * of one role, then starts that role. Prepare must run before Connect, so that the handlers are in
 * place before the first connection event. A server is finished as soon as it listens, while a
 * client waits over several frames and has to allow for the manager disappearing meanwhile.
 */
#include "modules/GameCode.Network/NetworkSetup.h"

#include <stdexcept>
#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/TaskWaits.h"
#include "modules/ClientCode.API/ClientGame.h"
#include "modules/GameCode.Character/PlayerCharacter.h"
#include "modules/ServerCode.API/ServerGame.h"

namespace GameCode::Network {
namespace {

using Engine::Net::NetworkManager;

NetworkManager* FindIn(const Engine::Scene& scene) {
    for (Engine::SceneObject* root : scene.RootObjects()) {
        if (auto* manager = root->GetComponentInChildren<NetworkManager>(true)) return manager;
    }
    return nullptr;
}

std::string Where(const NetworkManager& manager) { return manager.address + ":" + std::to_string(manager.port); }

}  // namespace

NetworkManager* NetworkSetup::FindManager() {
    for (Engine::Scene* scene : Engine::SceneManager::LoadedScenes()) {
        if (NetworkManager* manager = FindIn(*scene)) return manager;
    }
    // The survivor scene is searched last, so a manager in a loaded scene wins over one kept
    // there.
    return FindIn(Engine::SceneManager::SurvivorScene());
}

void NetworkSetup::Prepare(NetworkManager& manager, bool asServer) {
    Character::PlayerCharacter::RegisterTemplate(manager);
    if (asServer) {
        ServerCode::API::ServerGame::Attach(manager);
    } else {
        ClientCode::API::ClientGame::Attach(manager);
    }
}

Engine::Task<> NetworkSetup::Connect(NetworkManager& manager, bool asServer) {
    if (asServer) {
        if (!manager.StartServer()) throw std::runtime_error("cannot listen on " + Where(manager));
        co_return;
    }
    // Copied before the wait, because the error texts below need the address even after the
    // manager is gone.
    const std::string where = Where(manager);
    if (!manager.StartClient()) throw std::runtime_error("cannot connect to " + where);
    Engine::Ref<NetworkManager> watched = &manager;
    // Three things end the wait: the manager was destroyed, the client started, or it stopped with
    // a reason. Without the first and last the wait would hang on a failed connection.
    co_await Engine::WaitUntil(
        [&] { return !watched || watched->IsClientStarted() || watched->ClientStopReason().has_value(); });
    if (!watched) throw std::runtime_error("the network manager was destroyed while connecting to " + where);
    // A live manager that has not started can only have ended the wait by its stop reason, hence
    // the dereference below.
    if (!watched->IsClientStarted()) {
        throw std::runtime_error("could not connect to " + where + ": " +
                                 std::string(Engine::Net::ToString(*watched->ClientStopReason())));
    }
}

}  // namespace GameCode::Network

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Network", nullptr, 0};
