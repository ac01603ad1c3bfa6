/*
 * Looks up its answers in the manager at the time of the call, so a stored value turns invalid by
 * itself when its connection ends. Server-side values read the connection's record, client-side
 * values read the client's own fields.
 */
#include "engine/net/NetworkConnection.h"

#include "engine/net/NetworkManager.h"

namespace Engine::Net {
namespace {
const std::vector<NetworkObject*> kNoObjects;
}

bool NetworkConnection::IsValid() const {
    if (manager_ == nullptr || id_ == kNoId) return false;
    // The client has no table of other connections, so another owner's id counts as valid as long
    // as the client is started.
    return serverSide_ ? manager_->Record(id_) != nullptr : manager_->IsClientStarted();
}

bool NetworkConnection::IsLocalClient() const {
    if (manager_ == nullptr || id_ == kNoId) return false;
    if (serverSide_) {
        const auto* record = manager_->Record(id_);
        return record != nullptr && record->local;
    }
    return id_ == manager_->localConnectionId_;
}

bool NetworkConnection::LoadedStartScenes() const {
    if (manager_ == nullptr || id_ == kNoId) return false;
    if (serverSide_) {
        const auto* record = manager_->Record(id_);
        return record != nullptr && record->loadedStartScenes;
    }
    return id_ == manager_->localConnectionId_ && manager_->clientLoadedStartScenes_;
}

// The reference can point into the manager's own list, so copy it before a loop that may change
// owners.
const std::vector<NetworkObject*>& NetworkConnection::Objects() const {
    if (manager_ == nullptr || id_ == kNoId) return kNoObjects;
    if (serverSide_) {
        const auto* record = manager_->Record(id_);
        return record != nullptr ? record->owned : kNoObjects;
    }
    auto it = manager_->clientOwned_.find(id_);
    return it != manager_->clientOwned_.end() ? it->second : kNoObjects;
}

NetworkObject* NetworkConnection::FirstObject() const {
    const auto& objects = Objects();
    return objects.empty() ? nullptr : objects.front();
}

void NetworkConnection::Disconnect(DisconnectReason reason) const {
    if (manager_ == nullptr || !serverSide_) return;
    if (auto* record = manager_->Record(id_)) manager_->CloseConnection(*record, reason, "disconnected by the server");
}

}  // namespace Engine::Net
