#pragma once
// One client's connection as one side of a NetworkManager sees it: a small value (manager, side,
// id) whose queries go to that side's connection table, so a copy never dangles. On the server the
// table is the only source of a sender's identity; on a client, connection ids come from the
// server (its own in the welcome, others as objects' owners).
//
//     NetworkConnection owner = behaviour.OwnerConnection();
//     if (owner.IsValid() && owner == sender) { ... }
//     for (NetworkObject* object : owner.Objects()) { ... }   // in the order ownership was given
#include <cstdint>
#include <vector>

#include "engine/net/Transport.h"

namespace Engine::Net {

class NetworkManager;
class NetworkObject;

class NetworkConnection {
public:
    static constexpr std::int32_t kNoId = -1;

    NetworkConnection() = default;
    NetworkConnection(NetworkManager* manager, bool serverSide, std::int32_t id)
        : manager_(manager), serverSide_(serverSide), id_(id) {}

    std::int32_t ClientId() const { return id_; }
    /// Server side: the connection is in the table. Client side: the id is not -1 and the client
    /// is connected.
    bool IsValid() const;
    /// The connection of this process's own client (the host's client on a host).
    bool IsLocalClient() const;
    /// The client said it finished loading its start scenes (the default observer rule).
    bool LoadedStartScenes() const;
    /// Objects this connection owns, in the order ownership was given.
    const std::vector<NetworkObject*>& Objects() const;
    /// The first of Objects(), or null.
    NetworkObject* FirstObject() const;
    /// Server side: closes the connection with the reason (no effect on a client-side value).
    void Disconnect(DisconnectReason reason = DisconnectReason::Kicked) const;

    NetworkManager* Manager() const { return manager_; }
    bool IsServerSide() const { return serverSide_; }

    /// Same manager, side and id. Two invalid connections are equal.
    bool operator==(const NetworkConnection& other) const {
        if (id_ == kNoId || other.id_ == kNoId) return id_ == other.id_;
        return manager_ == other.manager_ && serverSide_ == other.serverSide_ && id_ == other.id_;
    }

private:
    NetworkManager* manager_ = nullptr;
    bool serverSide_ = false;
    std::int32_t id_ = kNoId;
};

}  // namespace Engine::Net
