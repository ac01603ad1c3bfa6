/*
 * Numbers synchronised members within their behaviour and decides how a write is treated. SetValue
 * in the header first asks for the write mode, then, on the server, notes the write and checks
 * whether the host's own client should see the hook too.
 */
#include "engine/net/SyncVar.h"

#include <fmt/format.h>

#include <stdexcept>

#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"

namespace Engine::Net {

SyncBase::SyncBase(NetworkBehaviour* behaviour, SyncSettings settings) : behaviour_(behaviour), settings_(settings) {
    if (behaviour_->syncs_.size() >= 255) throw std::length_error("[Net] A behaviour holds at most 255 synchronised members");
    index_ = static_cast<std::uint8_t>(behaviour_->syncs_.size());
    behaviour_->syncs_.push_back(this);
}

SyncBase::WriteMode SyncBase::CurrentWriteMode() const {
    const NetworkObject* object = behaviour_->GetNetworkObject();
    if (object == nullptr) return WriteMode::SetUp;
    // Tested before the client side: a host has both initialised and must write as the server, not
    // be refused.
    if (object->IsServerInitialized()) return WriteMode::Server;
    if (object->IsClientInitialized()) {
        Log::Warning(fmt::format(
            "[Net] Synchronised variable {} of object {} is written by the server only; this client's write is ignored.",
            index_, object->ObjectId()));
        return WriteMode::Refused;
    }
    return WriteMode::SetUp;
}

// Does not check for a null object, so call it only after CurrentWriteMode has returned Server.
void SyncBase::NoteServerWrite() { behaviour_->GetNetworkObject()->NoteWrite(*this); }

bool SyncBase::HostClientReads() const {
    const NetworkObject* object = behaviour_->GetNetworkObject();
    if (object == nullptr || !object->IsClientInitialized()) return false;
    return settings_.read == ReadPermission::Observers || object->IsOwner();
}

}  // namespace Engine::Net
