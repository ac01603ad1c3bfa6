#pragma once
// The root component of a networked scene object: its object id (-1 when not spawned), owner and
// state on each side, and the networked behaviours on it and below it. Objects are built from
// templates registered with the NetworkManager on both sides, in the same order.
//
//     NetworkObject& player = manager.Spawn("player", connection);   // server
//     player.GiveOwnership(other);
//     NetworkObject* seen = manager.ClientObject(id);                 // client
//     NetworkObject* mine = NetworkObject::FindAtOrAbove(hitObject);
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkConnection.h"
#include "engine/net/Outbox.h"
#include "engine/net/ValueCodec.h"

namespace Engine {
class SceneObject;
}

namespace Engine::Net {

class NetworkBehaviour;
class NetworkManager;
class SyncBase;

class NetworkObject final : public Component {
public:
    static constexpr std::int32_t kNoId = -1;

    /// The nearest networked object at or above the scene object (inactive ones included), or null.
    static NetworkObject* FindAtOrAbove(const SceneObject& object);

    std::int32_t ObjectId() const { return objectId_; }
    /// Spawned on the server side or on this client.
    bool IsSpawned() const { return serverInitialized_ || clientInitialized_; }
    bool IsServerInitialized() const { return serverInitialized_; }
    bool IsClientInitialized() const { return clientInitialized_; }
    /// As NetworkBehaviour::OwnerConnection.
    NetworkConnection OwnerConnection() const;
    /// This client's connection owns the object.
    bool IsOwner() const;
    NetworkConnection LocalConnection() const;
    NetworkManager* Manager() const { return manager_; }
    const std::string& TemplateName() const { return templateName_; }
    /// In the order found on the object and below it (depth first), the wire order.
    const std::vector<NetworkBehaviour*>& Behaviours() const { return behaviours_; }
    /// Server side: the connections observing the object, by id.
    std::vector<std::int32_t> ObserverIds() const;

    /// Server: makes the connection the owner (an invalid one removes the owner).
    void GiveOwnership(const NetworkConnection& connection);
    void RemoveOwnership();
    /// Server: despawns the object everywhere and destroys its scene object.
    void Despawn();

    void OnDestroy() override;

private:
    friend class NetworkManager;
    friend class SyncBase;

    void CollectBehaviours();
    /// Stamps a server-side write of one synchronised member for the next send tick.
    void NoteWrite(SyncBase& member);

    NetworkManager* manager_ = nullptr;
    std::string templateName_;
    std::uint16_t templateId_ = 0;
    std::int32_t objectId_ = kNoId;
    std::int32_t serverOwner_ = NetworkConnection::kNoId;
    std::int32_t clientOwner_ = NetworkConnection::kNoId;
    bool serverInitialized_ = false;
    bool clientInitialized_ = false;
    bool hasTemplate_ = false;
    /// One observing connection with what the send tick needs, so that sending touches no tree or
    /// hash map per (object, observer) pair. Kept small: the send tick streams through every one.
    struct Observer {
        std::int32_t connectionId;
        bool local;      ///< the host's own client
        Outbox* outbox;  ///< the connection's; it lives as long as the connection, which leaves first
    };

    std::vector<NetworkBehaviour*> behaviours_;
    std::vector<Observer> observers_;  ///< by connection id
    // Changes of the current tick, in order of each member's first write.
    std::vector<SyncBase*> changes_;
    std::uint64_t writeStamp_ = 0;
    std::uint64_t tickFirstStamp_ = 0;
    /// The write stamp when the latest observer was added (each one's is in its connection's record).
    std::uint64_t newestObserverStamp_ = 0;
};

/// An object reference travels as its object id (-1 for none, a dead or an unspawned object) and
/// is resolved among the receiving side's spawned objects (empty when not found there).
template <>
struct ValueCodec<Ref<NetworkObject>> {
    static constexpr std::size_t kMinBytes = 4;
    static void Write(PacketWriter& writer, const Ref<NetworkObject>& value);
    static bool Read(PacketReader& reader, Ref<NetworkObject>& value);
};

/// A connection travels as its id (-1 for none); it is read as a connection of the receiving side.
template <>
struct ValueCodec<NetworkConnection> {
    static constexpr std::size_t kMinBytes = 4;
    static void Write(PacketWriter& writer, const NetworkConnection& value) { writer.WriteI32(value.ClientId()); }
    static bool Read(PacketReader& reader, NetworkConnection& value);
};

}  // namespace Engine::Net
