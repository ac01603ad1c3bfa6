/*
 * Numbers each remote call within its behaviour and gates outgoing sends. Send in the header's
 * templates passes a writer for the arguments; the matching function here checks that the object
 * exists and the sending side is initialised, then gives the manager the behaviour index, call
 * number and writer. A refused gate logs and returns false before the manager is reached.
 */
#include "engine/net/RemoteCall.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/core/Log.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"

namespace Engine::Net {

RemoteCallBase::RemoteCallBase(NetworkBehaviour* behaviour, CallKind kind, CallSettings settings)
    : behaviour_(behaviour), kind_(kind), settings_(settings) {
    // The count must fit the one-byte number: with 254 calls registered the next gets 254, and the
    // one after that throws.
    if (behaviour_->calls_.size() >= 255) throw std::length_error("[Net] A behaviour holds at most 255 remote calls");
    // Taken before the push, so the first call gets 0.
    number_ = static_cast<std::uint8_t>(behaviour_->calls_.size());
    behaviour_->calls_.push_back(this);
}

bool RemoteCallBase::SendToServer(const ArgumentWriter& write) const {
    const NetworkObject* object = behaviour_->GetNetworkObject();
    if (object == nullptr || !object->IsClientInitialized()) {
        behaviour_->LogClientNotActive();
        return false;
    }
    if (settings_.requireOwnership && !object->IsOwner()) {
        behaviour_->LogNotOwner();
        return false;
    }
    return object->Manager()->SendServerCall(*object, behaviour_->BehaviourIndex(), number_, write);
}

bool RemoteCallBase::SendToTarget(const NetworkConnection& target, const ArgumentWriter& write) const {
    const NetworkObject* object = behaviour_->GetNetworkObject();
    if (object == nullptr || !object->IsServerInitialized()) {
        behaviour_->LogServerNotActive();
        return false;
    }
    // A client id has meaning only within the manager that issued it, so a connection of another
    // manager, or a client-side one, is passed as kNoId instead of an id that might match a
    // different client.
    const bool ours = target.Manager() == object->Manager() && target.IsServerSide();
    return object->Manager()->SendTargetCall(*object, behaviour_->BehaviourIndex(), number_,
                                             ours ? target.ClientId() : NetworkConnection::kNoId, write);
}

bool RemoteCallBase::SendToObservers(const ArgumentWriter& write) const {
    const NetworkObject* object = behaviour_->GetNetworkObject();
    if (object == nullptr || !object->IsServerInitialized()) {
        behaviour_->LogServerNotActive();
        return false;
    }
    return object->Manager()->SendObserversCall(*object, behaviour_->BehaviourIndex(), number_,
                                                settings_.excludeOwner, write);
}

}  // namespace Engine::Net
