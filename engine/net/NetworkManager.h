#pragma once
// The component that runs networking for its process: a server, a client, or both (host). It owns
// the transports, the connection table, the templates that networked objects are built from and
// the spawned objects of each side. It polls its transports at frame start and sends after the
// late update (a send tick every frame).
//
//     auto& manager = object.AddComponent<NetworkManager>();
//     manager.RegisterTemplate("player", [] -> SceneObject& { ... });   // same order on every side
//     manager.StartServer("127.0.0.1", 0);                              // or StartClient / StartHost
//     manager.OnRemoteConnected.Subscribe([&](const NetworkConnection& c) { manager.Spawn("player", c); });
//
// Within one send tick a connection receives, in order: the messages queued during the frame
// (welcome, spawns, despawns, ownership changes, remote calls) in the order they were queued, then
// one change message per object that changed, holding that object's changed variables in the order
// of their first write in the tick. A message never spans two packets, so one object's changes of
// one tick travel in one packet.
//
// A connection takes a slot of maxConnections only after the client's hello (its first packet):
// until then the peer is pending, and a pending peer that stays silent past helloTimeoutMs is
// dropped, so that peers that connect and vanish cannot keep honest clients out.
//
// Received packets are checked before use: a packet larger than kMaxPacketBytes, or one that does
// not decode exactly, is dropped and its connection closed with a log line. On the server a packet
// is decoded completely before any of it runs, so a malformed packet has no effect at all; a client
// applies the server's messages in order and disconnects at the first one that does not decode.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/WarningBudget.h"
#include "engine/net/NetworkConnection.h"
#include "engine/net/Outbox.h"
#include "engine/net/PacketCodec.h"
#include "engine/net/Transport.h"

namespace Engine {
class SceneObject;
}

namespace Engine::Net {

class MemoryNetwork;
class NetworkObject;
class SyncBase;

class NetworkManager final : public Component {
public:
    /// Builds one instance of a template: a scene object with a NetworkObject at its root.
    using TemplateBuilder = std::function<SceneObject&()>;

    // Serialized fields (the start-up's template sets them).
    std::string address = "127.0.0.1";
    std::uint16_t port = 7770;
    std::size_t maxConnections = 256;
    std::uint32_t timeoutMs = 10000;
    /// Server: connections one address may hold at once (ENet).
    std::size_t maxConnectionsPerAddress = 16;
    /// Server: a peer holds a connection slot only once it has said hello; one that says nothing
    /// this long after the transport connected it is dropped.
    std::uint32_t helloTimeoutMs = 3000;
    /// Server: peers the transport holds beyond maxConnections, for those yet to say hello.
    std::size_t maxPendingConnections = 512;
    /// Server: a connection sending more invalid calls than this within one second is closed.
    int maxInvalidCallsPerSecond = 100;
    /// Client: the most objects a server may have spawned here at once; one more disconnects.
    std::size_t maxClientObjects = 100000;
    /// A client tells the server it finished loading its start scenes right after the welcome;
    /// when false the system calls SetStartScenesLoaded itself.
    bool startScenesLoadedOnConnect = true;

    /// Registers the component type "NetworkManager" and its fields with the component registry.
    static void RegisterComponentType();

    ~NetworkManager() override;

    /// Uses in-memory transports on this network instead of ENet (tests). Before starting.
    void UseMemoryNetwork(std::shared_ptr<MemoryNetwork> network);
    /// Template ids are the registration order: every side registers the same list.
    std::uint16_t RegisterTemplate(std::string name, TemplateBuilder build);

    // Server.
    bool StartServer() { return StartServer(address, port); }
    bool StartServer(const std::string& bindAddress, std::uint16_t bindPort);
    /// Despawns every object, then disconnects every connection with ServerStopped.
    void StopServer();
    bool IsServerStarted() const { return serverStarted_; }
    /// The bound port (the one picked when started with port 0).
    std::uint16_t ServerPort() const;
    /// Builds an instance of a template, not yet spawned (to set it up before Spawn).
    NetworkObject& Instantiate(std::string_view templateName);
    NetworkObject& Spawn(std::string_view templateName, const NetworkConnection& owner = {});
    /// Spawns an instance made by Instantiate. Throws InvalidOperation when the server is not
    /// started or the object is spawned already.
    void Spawn(NetworkObject& object, const NetworkConnection& owner = {});
    /// Despawns on every side; destroys the scene object unless told not to.
    void Despawn(NetworkObject& object, bool destroy = true);
    NetworkObject* ServerObject(std::int32_t objectId) const;
    const std::map<std::int32_t, NetworkObject*>& ServerObjects() const { return serverObjects_; }
    NetworkConnection ServerConnection(std::int32_t connectionId) const;
    /// The connections in the table, by id.
    std::vector<NetworkConnection> ServerConnections() const;
    /// Evaluates the object's observer conditions for every connection again.
    void RebuildObservers(NetworkObject& object);
    /// Counts a call that a behaviour refused as invalid against the sending connection's budget,
    /// as the manager's own refusals are: the warning within the connection's line budget, the
    /// connection closed past maxInvalidCallsPerSecond. False when the connection is gone or was
    /// closed by this (its objects are despawned then).
    bool ReportInvalidCall(const NetworkConnection& sender, const std::string& warning);

    // Client.
    bool StartClient() { return StartClient(address, port); }
    bool StartClient(const std::string& serverAddress, std::uint16_t serverPort);
    void StopClient();
    /// Connected and welcomed by the server.
    bool IsClientStarted() const { return clientStarted_; }
    NetworkConnection LocalConnection() const;
    NetworkObject* ClientObject(std::int32_t objectId) const;
    const std::map<std::int32_t, NetworkObject*>& ClientObjects() const { return clientObjects_; }
    /// Tells the server this client finished loading its start scenes (once).
    void SetStartScenesLoaded();
    /// Why the client stopped last time (none while it has not).
    std::optional<DisconnectReason> ClientStopReason() const { return clientStopReason_; }

    // Host: a server and this process's own client, joined by an in-memory link.
    bool StartHost() { return StartHost(address, port); }
    bool StartHost(const std::string& bindAddress, std::uint16_t bindPort);
    bool IsHost() const { return serverStarted_ && clientStarted_; }

    Event<> OnServerStarted;
    Event<> OnServerStopped;
    /// Server: a client connected (it is in the table and was sent its welcome).
    Event<const NetworkConnection&> OnRemoteConnected;
    /// Server: a client left; its objects were despawned already.
    Event<const NetworkConnection&, DisconnectReason> OnRemoteDisconnected;
    /// Server: a client finished loading its start scenes.
    Event<const NetworkConnection&> OnRemoteStartScenesLoaded;
    Event<> OnClientStarted;
    Event<DisconnectReason> OnClientStopped;

    /// The frame-start work: poll every transport and handle what arrived.
    void ReceiveTick();
    /// The send tick: timed observer conditions, variable changes, then every queued packet.
    void SendTick();

    /// Bytes the server's transports (the client's transport) put on the wire so far.
    std::uint64_t ServerBytesSent() const;
    std::uint64_t ClientBytesReceived() const;

    void Awake() override;
    void OnDestroy() override;

private:
    friend class NetworkConnection;
    friend class NetworkObject;
    friend class NetworkBehaviour;
    friend class SyncBase;
    friend class RemoteCallBase;

    struct Template {
        std::string name;
        TemplateBuilder build;
    };
    struct ConnectionRecord {
        std::int32_t id = NetworkConnection::kNoId;
        std::size_t transport = 0;
        PeerId peer = 0;
        bool local = false;  ///< the host's own client
        bool loadedStartScenes = false;
        std::vector<NetworkObject*> owned;
        /// Observed object id -> the object's write stamp when it was spawned to this connection.
        std::unordered_map<std::int32_t, std::uint64_t> observing;
        Outbox outbox;
        /// Calls dropped as invalid (no such object, not the owner): their warnings and their rate.
        WarningBudget invalidCallWarnings;
        int invalidCallsInWindow = 0;
        double invalidCallWindowStart = 0.0;
    };

    std::unique_ptr<Transport> MakeTransport() const;
    NetworkObject& Build(std::uint16_t templateId);
    std::uint16_t TemplateId(std::string_view name) const;

    // Server internals.
    ConnectionRecord* Record(std::int32_t connectionId);
    const ConnectionRecord* Record(std::int32_t connectionId) const;
    void HandleServerEvent(std::size_t transport, TransportEvent& event);
    void AcceptConnection(std::size_t transport, PeerId peer);
    // Admission (NetworkManager.Admission.cpp).
    void AddPendingPeer(std::size_t transport, PeerId peer);
    /// A pending peer's first packet: admitted when it is a hello of this protocol, else dropped.
    void ReceiveHello(std::size_t transport, PeerId peer, std::span<const std::uint8_t> packet);
    void DropSilentPeers();
    void RefusePending(std::size_t transport, PeerId peer, DisconnectReason reason, const std::string& why);
    void ReceiveFromClient(ConnectionRecord& record, std::span<const std::uint8_t> packet);
    /// Logs a dropped call within the connection's budget; false when it closed the connection.
    bool NoteInvalidCall(ConnectionRecord& record, const std::string& warning);
    void CloseConnection(ConnectionRecord& record, DisconnectReason reason, const std::string& why);
    void RemoveConnection(std::int32_t connectionId, DisconnectReason reason);
    void MarkStartScenesLoaded(std::int32_t connectionId);
    void UpdateObserver(NetworkObject& object, ConnectionRecord& record);
    bool ShouldObserve(const NetworkObject& object, const ConnectionRecord& record) const;
    void SpawnTo(NetworkObject& object, ConnectionRecord& record);
    void DespawnFrom(NetworkObject& object, ConnectionRecord& record, bool sendMessage);
    void SetServerOwner(NetworkObject& object, std::int32_t ownerId);
    void QueueTo(ConnectionRecord& record, std::span<const std::uint8_t> message);
    void QueueTo(Outbox& outbox, std::int32_t connectionId, std::span<const std::uint8_t> message);
    static void LogDropped(std::size_t messageBytes, std::int32_t connectionId);
    static void RemoveObserver(NetworkObject& object, std::int32_t connectionId);
    /// Appends one change message of the object: its variables written after the stamp that the
    /// reader may read. Returns the message, or nothing (and appends nothing) when none qualifies.
    static std::span<const std::uint8_t> AppendChanges(PacketWriter& writer, NetworkObject& object,
                                                       std::int32_t reader, std::uint64_t after);
    /// The object's write stamp when it was spawned to the connection.
    std::uint64_t SpawnStamp(std::int32_t connectionId, const NetworkObject& object) const;
    void WriteChanges();
    void ServerDespawn(NetworkObject& object);
    void ForgetServerObject(NetworkObject& object);

    // Client internals.
    void HandleClientEvent(TransportEvent& event);
    /// The client's first packet, sent as soon as the transport connects.
    void SendHello();
    bool ReceiveFromServer(std::span<const std::uint8_t> packet, std::string& error);
    bool ApplyWelcome(PacketReader& reader, std::string& error);
    bool ApplySpawn(PacketReader& reader, std::string& error);
    /// Reads one value header and returns the variable it names on object, or null when the
    /// header is short or names no variable.
    static SyncBase* ReadValueTarget(PacketReader& reader, const NetworkObject& object);
    bool ApplyDespawn(PacketReader& reader, std::string& error);
    bool ApplyOwnership(PacketReader& reader, std::string& error);
    bool ApplySyncValues(PacketReader& reader, std::string& error);
    bool ApplyCall(MessageType type, PacketReader& reader, std::string& error);
    void ClientDeinitialize(NetworkObject& object, bool destroy);
    /// The server's messages on unknown objects: one warning a second, the rest counted.
    void ClientWarning(const std::string& warning);
    void StopClientWith(DisconnectReason reason);
    void SetClientOwner(NetworkObject& object, std::int32_t ownerId);
    void QueueToServer(std::span<const std::uint8_t> message);

    // Sending for remote calls.
    bool SendServerCall(const NetworkObject& object, std::uint8_t behaviour, std::uint8_t call,
                        const std::function<void(PacketWriter&)>& writeArguments);
    bool SendTargetCall(const NetworkObject& object, std::uint8_t behaviour, std::uint8_t call,
                        std::int32_t target, const std::function<void(PacketWriter&)>& writeArguments);
    bool SendObserversCall(const NetworkObject& object, std::uint8_t behaviour, std::uint8_t call,
                           bool excludeOwner, const std::function<void(PacketWriter&)>& writeArguments);

    std::shared_ptr<MemoryNetwork> memoryNetwork_;
    std::vector<Template> templates_;
    FrameHook receiveHook_;
    FrameHook sendHook_;
    PacketWriter scratch_;

    // Server state. Transport 0 serves remote clients; on a host, transport 1 is the own client's link.
    std::vector<std::unique_ptr<Transport>> serverTransports_;
    std::shared_ptr<MemoryNetwork> hostNetwork_;
    std::map<std::int32_t, ConnectionRecord> connections_;
    /// "refused: the server holds N already", held to one line a second.
    WarningBudget refusedWarnings_;
    WarningBudget clientWarnings_;
    std::map<std::pair<std::size_t, PeerId>, std::int32_t> connectionByPeer_;
    /// Peers connected by a transport that have not said hello yet, with when they connected.
    std::map<std::pair<std::size_t, PeerId>, double> pendingPeers_;
    std::uint64_t silentDropped_ = 0;  ///< since the last line that reported them
    WarningBudget silentWarnings_;
    WarningBudget refusedPendingWarnings_;
    std::map<std::int32_t, NetworkObject*> serverObjects_;
    std::vector<NetworkObject*> changedObjects_;
    // The send tick's working buffers, kept for their capacity.
    struct TickMessage {
        std::size_t at = 0;  ///< in tickChanges_
        std::size_t size = 0;
    };
    struct TickMessages {
        TickMessage forObservers, forOwner;
    };
    std::vector<NetworkObject*> changedWalk_;
    PacketWriter tickChanges_;                ///< every change message of the tick
    std::vector<TickMessages> tickMessages_;  ///< by position in changedWalk_
    std::int32_t nextConnectionId_ = 0;
    std::int32_t nextObjectId_ = 0;
    bool serverStarted_ = false;

    // Client state.
    std::unique_ptr<Transport> clientTransport_;
    PeerId serverPeer_ = 0;
    bool clientConnected_ = false;
    bool clientStarted_ = false;
    bool clientLoadedStartScenes_ = false;
    std::int32_t localConnectionId_ = NetworkConnection::kNoId;
    std::map<std::int32_t, NetworkObject*> clientObjects_;
    std::unordered_map<std::int32_t, std::vector<NetworkObject*>> clientOwned_;
    Outbox clientOutbox_;
    std::optional<DisconnectReason> clientStopReason_;
    bool hostClient_ = false;  ///< the client is this host's own, on the in-memory link
};

}  // namespace Engine::Net
