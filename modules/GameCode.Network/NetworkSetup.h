#pragma once
// Brings up the demo's networking on the network manager the start-up made: templates and role
// rules first, then listening (server) or connecting to the manager's address (client). A client
// whose connection is lost connects again, GameSharedBuffer::reconnectDelay seconds after each
// loss or failed attempt, until it is stopped here (StopClient) or told to go (Kicked,
// ProtocolMismatch).
//
//     Engine::Net::NetworkManager* manager = GameCode::Network::NetworkSetup::FindManager();
//     GameCode::Network::NetworkSetup::Prepare(*manager, asServer);
//     co_await GameCode::Network::NetworkSetup::Connect(*manager, asServer);
#include "engine/net/NetworkManager.h"
#include "engine/tasks/Task.h"

namespace GameCode::Network {

class NetworkSetup {
public:
    /// The first network manager in the loaded scenes or among the survivors; null when none.
    static Engine::Net::NetworkManager* FindManager();
    /// Registers the templates and the role's rules, before the manager starts.
    static void Prepare(Engine::Net::NetworkManager& manager, bool asServer);
    /// Server: listens on the manager's address and port. Client: connects there and ends once the
    /// server has welcomed it, then keeps the connection (KeepConnected). Fails when the first
    /// connection is not possible, with the reason.
    static Engine::Task<> Connect(Engine::Net::NetworkManager& manager, bool asServer);
    /// Client: connects again after each loss, until the client is stopped or the manager is gone.
    static Engine::Task<> KeepConnected(Engine::Net::NetworkManager& manager);
};

}  // namespace GameCode::Network
