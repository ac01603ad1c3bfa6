/*
 * Answers a behaviour's questions about side, owner and id by asking object_ or that object's
 * manager. Until object_ is set, or while there is no manager to ask, the answers are false, null,
 * an invalid connection or kNoId, so the queries need no check by the caller.
 */
#include "engine/net/NetworkBehaviour.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"

namespace Engine::Net {

NetworkManager* NetworkBehaviour::Manager() const { return object_ != nullptr ? object_->Manager() : nullptr; }
bool NetworkBehaviour::IsServerStarted() const { return Manager() != nullptr && Manager()->IsServerStarted(); }
bool NetworkBehaviour::IsServerInitialized() const { return object_ != nullptr && object_->IsServerInitialized(); }
bool NetworkBehaviour::IsClientStarted() const { return Manager() != nullptr && Manager()->IsClientStarted(); }
bool NetworkBehaviour::IsClientInitialized() const { return object_ != nullptr && object_->IsClientInitialized(); }
bool NetworkBehaviour::IsOwner() const { return object_ != nullptr && object_->IsOwner(); }
bool NetworkBehaviour::IsHost() const { return Manager() != nullptr && Manager()->IsHost(); }
NetworkConnection NetworkBehaviour::OwnerConnection() const { return object_ != nullptr ? object_->OwnerConnection() : NetworkConnection(); }
NetworkConnection NetworkBehaviour::LocalConnection() const {
    return Manager() != nullptr ? Manager()->LocalConnection() : NetworkConnection();
}
std::int32_t NetworkBehaviour::ObjectId() const { return object_ != nullptr ? object_->ObjectId() : NetworkObject::kNoId; }

// fmt::runtime leaves the check of the format text to run time, so a bad placeholder in the
// constant throws here instead of failing the build. A behaviour not yet set up is logged with
// kNoId.
void NetworkBehaviour::LogServerNotActive() const {
    Log::Warning(fmt::format(fmt::runtime(kServerNotActiveWarning), ObjectId()));
}
void NetworkBehaviour::LogClientNotActive() const {
    Log::Warning(fmt::format(fmt::runtime(kClientNotActiveWarning), ObjectId()));
}
void NetworkBehaviour::LogNotOwner() const { Log::Warning(fmt::format(fmt::runtime(kNotOwnerWarning), ObjectId())); }

}  // namespace Engine::Net
