/*
 * Answers who owns and observes a networked object and collects the changes the server makes to
 * its synchronised members. Ownership changes and despawning are checked here, then carried out by
 * the manager. Server and client state are kept apart, since on a host one object can hold both.
 */
#include "engine/net/NetworkObject.h"

#include <stdexcept>

#include "engine/core/SceneObject.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/SyncVar.h"

namespace Engine::Net {

NetworkObject* NetworkObject::FindAtOrAbove(const SceneObject& object) {
    return object.GetComponentInParent<NetworkObject>(true);
}

NetworkConnection NetworkObject::OwnerConnection() const {
    // The server's view wins when both sides are initialized.
    if (serverInitialized_) return NetworkConnection(manager_, true, serverOwner_);
    if (clientInitialized_) return NetworkConnection(manager_, false, clientOwner_);
    return {};
}

bool NetworkObject::IsOwner() const {
    // Without the kNoId test, an unowned object would match a local connection whose id is also
    // -1.
    return clientInitialized_ && clientOwner_ != NetworkConnection::kNoId &&
           clientOwner_ == manager_->LocalConnection().ClientId();
}

std::vector<std::int32_t> NetworkObject::ObserverIds() const {
    std::vector<std::int32_t> ids;
    ids.reserve(observers_.size());
    for (const Observer& observer : observers_) ids.push_back(observer.connectionId);
    return ids;
}

NetworkConnection NetworkObject::LocalConnection() const {
    return manager_ != nullptr ? manager_->LocalConnection() : NetworkConnection();
}

void NetworkObject::GiveOwnership(const NetworkConnection& connection) {
    if (!serverInitialized_) {
        if (!behaviours_.empty()) behaviours_.front()->LogServerNotActive();
        return;
    }
    // A connection that is invalid, client-side or from another manager becomes kNoId, which
    // removes the owner instead of being rejected.
    const bool ours = connection.Manager() == manager_ && connection.IsServerSide() && connection.IsValid();
    manager_->SetServerOwner(*this, ours ? connection.ClientId() : NetworkConnection::kNoId);
}

void NetworkObject::RemoveOwnership() { GiveOwnership(NetworkConnection()); }

void NetworkObject::Despawn() {
    if (!serverInitialized_) {
        if (!behaviours_.empty()) behaviours_.front()->LogServerNotActive();
        return;
    }
    manager_->Despawn(*this, true);
}

void NetworkObject::OnDestroy() {
    // Destroyed while spawned (without Despawn): the manager must forget it now.
    if (serverInitialized_) manager_->ServerDespawn(*this);
    if (clientInitialized_) manager_->ClientDeinitialize(*this, false);
}

void NetworkObject::CollectBehaviours() {
    behaviours_ = Owner().GetComponentsInChildren<NetworkBehaviour>(true);
    // The index is stored and sent as one byte, so this check must precede the cast below.
    if (behaviours_.size() > 255) throw std::length_error("[Net] A networked object holds at most 255 behaviours");
    for (std::size_t i = 0; i < behaviours_.size(); ++i) {
        behaviours_[i]->object_ = this;
        behaviours_[i]->index_ = static_cast<std::uint8_t>(i);
    }
}

void NetworkObject::NoteWrite(SyncBase& member) {
    // The stamp advances on repeated writes too: from zero, writing A, B, A leaves A at 3, B at 2,
    // tickFirstStamp_ at 1 and changes_ as A, B.
    member.lastWrite_ = ++writeStamp_;
    if (member.changed_) return;
    member.changed_ = true;
    // Tested before the push below, so the object is listed once per batch of changes. Emptying
    // changes_ must go with resetting each changed_, or later writes would not be queued.
    if (changes_.empty()) {
        tickFirstStamp_ = writeStamp_;
        manager_->changedObjects_.push_back(this);
    }
    changes_.push_back(&member);
}

void ValueCodec<Ref<NetworkObject>>::Write(PacketWriter& writer, const Ref<NetworkObject>& value) {
    const NetworkObject* object = value.Get();
    writer.WriteI32(object != nullptr && object->IsSpawned() ? object->ObjectId() : NetworkObject::kNoId);
}

}  // namespace Engine::Net
