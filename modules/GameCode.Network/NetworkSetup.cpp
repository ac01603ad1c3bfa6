#include "modules/GameCode.Network/NetworkSetup.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "engine/codeloader/ModuleDescriptor.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/SceneObject.h"
#include "engine/tasks/TaskWaits.h"
#include "modules/ClientCode.API/ClientGame.h"
#include "modules/GameCode.Data/DemoRules.h"
#include "modules/GameCode.Character/PlayerCharacter.h"
#include "modules/ServerCode.API/ServerGame.h"
#include "src/core/foundation/GameSharedBuffer.h"

namespace GameCode::Network {
namespace {

using Engine::Net::DisconnectReason;
using Engine::Net::NetworkManager;

NetworkManager* FindIn(const Engine::Scene& scene) {
    for (Engine::SceneObject* root : scene.RootObjects()) {
        if (auto* manager = root->GetComponentInChildren<NetworkManager>(true)) return manager;
    }
    return nullptr;
}

std::string Where(const NetworkManager& manager) { return manager.address + ":" + std::to_string(manager.port); }

/// At most one attempt a second, so that a server that refuses at once (ServerFull) is not flooded.
constexpr float kMinReconnectSeconds = 1.0f;

/// Stopped here, or sent away by the server for good: connecting again would not be wanted.
bool Final(DisconnectReason reason) {
    return reason == DisconnectReason::ClientDisconnected || reason == DisconnectReason::Kicked ||
           reason == DisconnectReason::ProtocolMismatch;
}

/// Waits until the client is welcomed or stopped again; false when the manager is gone.
Engine::Task<bool> SettledOrGone(const Engine::Ref<NetworkManager>& watched) {
    co_await Engine::WaitUntil(
        [&] { return !watched || watched->IsClientStarted() || watched->ClientStopReason().has_value(); });
    co_return static_cast<bool>(watched);
}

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
    const std::string where = Where(manager);
    if (!manager.StartClient()) throw std::runtime_error("cannot connect to " + where);
    Engine::Ref<NetworkManager> watched = &manager;
    co_await Engine::WaitUntil(
        [&] { return !watched || watched->IsClientStarted() || watched->ClientStopReason().has_value(); });
    if (!watched) throw std::runtime_error("the network manager was destroyed while connecting to " + where);
    if (!watched->IsClientStarted()) {
        throw std::runtime_error("could not connect to " + where + ": " +
                                 std::string(Engine::Net::ToString(*watched->ClientStopReason())));
    }
    KeepConnected(manager).Forget();
}

Engine::Task<> NetworkSetup::KeepConnected(NetworkManager& manager) {
    const Engine::Ref<NetworkManager> watched = &manager;
    while (co_await SettledOrGone(watched)) {
        if (watched->IsClientStarted()) {
            co_await Engine::WaitUntil([&] { return !watched || !watched->IsClientStarted(); });
            continue;
        }
        const DisconnectReason reason = *watched->ClientStopReason();
        if (Final(reason)) co_return;
        // Read at each loss: the downloaded code may change it at any time.
        const float delay = std::max(kMinReconnectSeconds, Core::GameSharedBuffer::reconnectDelay);
        Engine::Log::Info(fmt::format("{}Connection to {} ended ({}): connecting again in {:.1f} s",
                                      Data::DemoRules::LogTag(), Where(*watched), Engine::Net::ToString(reason), delay));
        co_await Engine::Delay(delay, Engine::DelayClock::Realtime);
        if (!watched || watched->IsClientStarted() || watched->ClientStopReason() != reason) continue;
        watched->StartClient();  // a start that fails at once leaves the reason as it was: the next turn waits again
    }
}

}  // namespace GameCode::Network

const VeltoModuleDescriptor velto_module_descriptor = {kVeltoModuleAbiVersion, "GameCode.Network", nullptr, 0};
