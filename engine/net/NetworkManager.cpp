/*
 * Runs the server's side of object replication and the two frame ticks that drive server and
 * client alike. ReceiveTick polls the transports and hands events to the server and client
 * handlers; a peer waits as pending before it becomes a connection whose calls are decoded and
 * run. SendTick brings timed observers up to date, turns changed values into messages and flushes
 * the outboxes. Who sees what is held twice, in an object's observers_ and in a connection's
 * observing, and both must change together. Most messages are built in the shared scratch_ buffer,
 * so one has to be queued before the next is begun.
 */
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkManagerShared.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/net/EnetTransport.h"
#include "engine/net/MemoryTransport.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkObserver.h"
#include "engine/net/RemoteCall.h"
#include "engine/net/SyncVar.h"

namespace Engine::Net {

using namespace detail;

// Null outside a decode. The codecs below have no parameter for the manager or the side, so they
// take both from here.
thread_local const DecodeSide* detail::currentDecodeSide = nullptr;

// False means that the id itself could not be read. An id that names no object on this side is no
// error and gives null, for instance a reference to an object this client does not observe.
bool ValueCodec<Ref<NetworkObject>>::Read(PacketReader& reader, Ref<NetworkObject>& value) {
    std::int32_t id = NetworkObject::kNoId;
    if (!reader.ReadI32(id)) return false;
    value = nullptr;
    if (id != NetworkObject::kNoId && currentDecodeSide != nullptr) {
        NetworkManager& manager = *currentDecodeSide->manager;
        // On a host both tables can hold the same id, so the side being decoded picks the table.
        value = currentDecodeSide->serverSide ? manager.ServerObject(id) : manager.ClientObject(id);
    }
    return true;
}

// The id is taken as it stands, without a lookup; a client has no table of other connections to
// check it against. Outside a decode the result is an empty connection.
bool ValueCodec<NetworkConnection>::Read(PacketReader& reader, NetworkConnection& value) {
    std::int32_t id = NetworkConnection::kNoId;
    if (!reader.ReadI32(id)) return false;
    value = currentDecodeSide == nullptr ? NetworkConnection()
                                         : NetworkConnection(currentDecodeSide->manager, currentDecodeSide->serverSide, id);
    return true;
}

// This one call registers NetworkObject and NetworkObserver too, so they need no registration of
// their own.
void NetworkManager::RegisterComponentType() {
    ComponentRegistry::Register<NetworkManager>("NetworkManager")
        .Field("address", &NetworkManager::address)
        .Field("port", &NetworkManager::port)
        .Field("maxConnections", &NetworkManager::maxConnections)
        .Field("timeoutMs", &NetworkManager::timeoutMs)
        .Field("maxClientObjects", &NetworkManager::maxClientObjects)
        .Field("maxConnectionsPerAddress", &NetworkManager::maxConnectionsPerAddress)
        .Field("maxInvalidCallsPerSecond", &NetworkManager::maxInvalidCallsPerSecond)
        .Field("helloTimeoutMs", &NetworkManager::helloTimeoutMs)
        .Field("maxPendingConnections", &NetworkManager::maxPendingConnections)
        .Field("startScenesLoadedOnConnect", &NetworkManager::startScenesLoadedOnConnect);
    ComponentRegistry::Register<NetworkObject>("NetworkObject");
    ComponentRegistry::Register<NetworkObserver>("NetworkObserver");
}

NetworkManager::~NetworkManager() = default;

// Receiving at the start of the frame lets game code work with fresh state, and what it writes
// before the send phase leaves in the same frame. Both hooks capture this, so they must be reset
// before the manager goes, as OnDestroy does.
void NetworkManager::Awake() {
    receiveHook_ = FrameLoop::AddHook(FramePhase::FrameStart, [this] { ReceiveTick(); });
    sendHook_ = FrameLoop::AddHook(FramePhase::NetworkSend, [this] { SendTick(); });
}

// The client stops first, so on a host it ends with ClientDisconnected; StopServer would otherwise
// stop it with ServerStopped.
void NetworkManager::OnDestroy() {
    StopClient();
    StopServer();
    receiveHook_.Reset();
    sendHook_.Reset();
}

// Takes effect when the next transport is made; running ones stay as they are. Passing null goes
// back to ENet.
void NetworkManager::UseMemoryNetwork(std::shared_ptr<MemoryNetwork> network) { memoryNetwork_ = std::move(network); }

std::unique_ptr<Transport> NetworkManager::MakeTransport() const {
    if (memoryNetwork_) return std::make_unique<MemoryTransport>(memoryNetwork_);
    // Room beyond the connections allowed: for peers yet to say hello, and so that a client over
    // the limit is told why.
    EnetTransport::Settings settings;
    // With maxConnections 16 and maxPendingConnections 4 this gives 20 peers. With 0 pending it
    // gives 17, since at least one extra place is kept.
    settings.maxPeers = maxConnections + std::max<std::size_t>(maxPendingConnections, 1);
    settings.timeoutMs = timeoutMs;
    settings.maxPeersPerAddress = maxConnectionsPerAddress;
    return std::make_unique<EnetTransport>(settings);
}

// The id is the position in the list, so registration order matters to the wire format. 65535
// templates fit, with ids 0 to 65534; one more throws. A name used twice is not refused, but
// TemplateId finds the first entry.
std::uint16_t NetworkManager::RegisterTemplate(std::string name, TemplateBuilder build) {
    if (templates_.size() >= 0xFFFF) throw std::length_error("[Net] Too many templates");
    templates_.push_back({std::move(name), std::move(build)});
    return static_cast<std::uint16_t>(templates_.size() - 1);
}

std::uint16_t NetworkManager::TemplateId(std::string_view name) const {
    for (std::size_t i = 0; i < templates_.size(); ++i) {
        if (templates_[i].name == name) return static_cast<std::uint16_t>(i);
    }
    throw std::invalid_argument(fmt::format("[Net] Unknown template \"{}\"", name));
}

// Makes an instance for both sides: Instantiate uses it on the server and ApplySpawn on a client.
// The result has no network id and is in neither object table yet. An id out of range throws from
// at(), and a template without a NetworkObject at its root has its instance destroyed before the
// throw.
NetworkObject& NetworkManager::Build(std::uint16_t templateId) {
    const Template& source = templates_.at(templateId);
    SceneObject& built = source.build();
    auto* object = built.GetComponent<NetworkObject>();
    if (object == nullptr) {
        Destroy(built);
        throw InvalidOperation(fmt::format("[Net] Template \"{}\" has no NetworkObject at its root", source.name));
    }
    // Spawn tests manager_ and hasTemplate_ to turn away objects that were not built here.
    object->manager_ = this;
    object->templateName_ = source.name;
    object->templateId_ = templateId;
    object->hasTemplate_ = true;
    object->CollectBehaviours();
    return *object;
}

NetworkObject& NetworkManager::Instantiate(std::string_view templateName) { return Build(TemplateId(templateName)); }

// ---------------------------------------------------------------- server

bool NetworkManager::StartServer(const std::string& bindAddress, std::uint16_t bindPort) {
    if (serverStarted_) {
        Log::Warning("[Net] The server is already started.");
        return false;
    }
    // Kept in a local until Listen succeeds, so a failed start leaves the server stopped and can
    // be repeated.
    std::unique_ptr<Transport> transport = MakeTransport();
    if (!transport->Listen(bindAddress, bindPort)) {
        Log::Error(fmt::format("[Net] The server could not listen on {}:{}.", bindAddress, bindPort));
        return false;
    }
    // The list must hold just this transport at index 0, since StartHost counts on its link
    // becoming index 1.
    serverTransports_.clear();
    serverTransports_.push_back(std::move(transport));
    serverStarted_ = true;
    Log::Info(fmt::format("[Net] Server listening on {}:{}", bindAddress, ServerPort()));
    InvokeLogged(OnServerStarted);
    return true;
}

// Does nothing when stopped. The objects go while the connections still exist, so that
// OnStopServer callbacks find them, and the tables are emptied after that. serverStarted_ falls
// before OnServerStopped is raised, so a handler may start the server again.
void NetworkManager::StopServer() {
    if (!serverStarted_) return;
    // A host's client shares the server's instances and its link, so it has to end before either
    // is taken down.
    if (hostClient_) StopClientWith(DisconnectReason::ServerStopped);
    // Despawn erases from serverObjects_, hence the copy. The flag is tested again because an
    // earlier callback may have despawned an object further down the list.
    std::vector<NetworkObject*> objects;
    for (const auto& [id, object] : serverObjects_) objects.push_back(object);
    for (NetworkObject* object : objects) {
        if (object->serverInitialized_) Despawn(*object, true);
    }
    // The despawns above queued messages for the observers. They are discarded, as Close tells the
    // peers that the server has stopped.
    for (auto& [id, record] : connections_) record.outbox.Clear();
    for (auto& transport : serverTransports_) transport->Close(DisconnectReason::ServerStopped);
    serverTransports_.clear();
    hostNetwork_.reset();
    connections_.clear();
    connectionByPeer_.clear();
    pendingPeers_.clear();
    changedObjects_.clear();
    serverStarted_ = false;
    Log::Info("[Net] Server stopped");
    InvokeLogged(OnServerStopped);
}

// Gives the port of the first transport, so on a host the one remote peers use and not that of the
// in-memory link. It is 0 while the server is stopped.
std::uint16_t NetworkManager::ServerPort() const {
    return serverTransports_.empty() ? 0 : serverTransports_.front()->LocalPort();
}

// The pointer is good until the connection is removed. Callbacks can bring that about, so
// MarkStartScenesLoaded and RemoveConnection look the record up again by id after running some.
NetworkManager::ConnectionRecord* NetworkManager::Record(std::int32_t connectionId) {
    auto it = connections_.find(connectionId);
    return it == connections_.end() ? nullptr : &it->second;
}

const NetworkManager::ConnectionRecord* NetworkManager::Record(std::int32_t connectionId) const {
    auto it = connections_.find(connectionId);
    return it == connections_.end() ? nullptr : &it->second;
}

NetworkConnection NetworkManager::ServerConnection(std::int32_t connectionId) const {
    return Record(connectionId) != nullptr ? NetworkConnection(const_cast<NetworkManager*>(this), true, connectionId)
                                           : NetworkConnection();
}

std::vector<NetworkConnection> NetworkManager::ServerConnections() const {
    std::vector<NetworkConnection> all;
    for (const auto& [id, record] : connections_) all.emplace_back(const_cast<NetworkManager*>(this), true, id);
    return all;
}

NetworkObject* NetworkManager::ServerObject(std::int32_t objectId) const {
    auto it = serverObjects_.find(objectId);
    return it == serverObjects_.end() ? nullptr : it->second;
}

NetworkObject& NetworkManager::Spawn(std::string_view templateName, const NetworkConnection& owner) {
    NetworkObject& object = Instantiate(templateName);
    Spawn(object, owner);
    return object;
}

// Registers the object under a new id, sets its owner, runs OnStartServer and then shows it to the
// connections that should observe it. Values set in OnStartServer therefore travel in the spawn
// message itself.
void NetworkManager::Spawn(NetworkObject& object, const NetworkConnection& owner) {
    if (!serverStarted_) throw InvalidOperation("[Net] Spawn needs a started server");
    if (object.manager_ != this || !object.hasTemplate_) {
        throw InvalidOperation("[Net] Only objects built from this manager's templates can be spawned");
    }
    if (object.serverInitialized_ || object.clientInitialized_) throw InvalidOperation("[Net] The object is spawned already");
    // StopServer does not reset this counter, so a late message about a despawned object finds
    // nothing instead of a newer object.
    object.objectId_ = nextObjectId_++;
    object.serverInitialized_ = true;
    serverObjects_[object.objectId_] = &object;
    // An owner from another manager, from the client side or already disconnected is not an error:
    // the object is spawned without an owner.
    const bool validOwner = owner.Manager() == this && owner.IsServerSide() && Record(owner.ClientId()) != nullptr;
    if (validOwner) {
        object.serverOwner_ = owner.ClientId();
        Record(owner.ClientId())->owned.push_back(&object);
    }
    for (NetworkBehaviour* behaviour : object.behaviours_) RunLogged([&] { behaviour->OnStartServer(); });
    // OnStartServer may have despawned the object again.
    if (object.serverInitialized_) RebuildObservers(object);
}

// With destroy false the instance survives and can be passed to Spawn again, where it gets a new
// id. An object that is not spawned gives a warning and is not destroyed.
void NetworkManager::Despawn(NetworkObject& object, bool destroy) {
    if (!object.serverInitialized_) {
        Log::Warning(fmt::format(fmt::runtime(NetworkBehaviour::kServerNotActiveWarning), object.objectId_));
        return;
    }
    ServerDespawn(object);
    if (destroy) Engine::Destroy(object.Owner());
}

void NetworkManager::ServerDespawn(NetworkObject& object) {
    // The host's own client shares this instance: it stops first, without a message.
    if (object.clientInitialized_) ClientDeinitialize(object, false);
    // Observers and owner are still in place during OnStopServer, so a call sent from it is queued
    // ahead of the despawn message and can still be run by the clients.
    for (NetworkBehaviour* behaviour : object.behaviours_) RunLogged([&] { behaviour->OnStopServer(); });
    // Walks ids and not observers_, because DespawnFrom removes entries from that list.
    for (std::int32_t id : object.ObserverIds()) {
        if (ConnectionRecord* record = Record(id)) DespawnFrom(object, *record, !record->local);
    }
    if (ConnectionRecord* owner = Record(object.serverOwner_)) std::erase(owner->owned, &object);
    object.serverOwner_ = NetworkConnection::kNoId;
    ForgetServerObject(object);
}

// Removes what the server holds about the object. The table entry has to go before the id is
// cleared, as the id is its key. The pointer must leave changedObjects_ so that no later
// WriteChanges meets it, and changed_ is reset together with changes_, as WriteChanges does too.
void NetworkManager::ForgetServerObject(NetworkObject& object) {
    serverObjects_.erase(object.objectId_);
    std::erase(changedObjects_, &object);
    for (SyncBase* member : object.changes_) member->changed_ = false;
    object.changes_.clear();
    object.observers_.clear();
    object.serverInitialized_ = false;
    object.objectId_ = NetworkObject::kNoId;
}

void NetworkManager::RebuildObservers(NetworkObject& object) {
    if (!object.serverInitialized_) return;
    for (auto& [id, record] : connections_) UpdateObserver(object, record);
}

// The start scenes must be loaded and the conditions must be met. An object without an observer
// component, or with no conditions, is seen by every loaded connection; null conditions are passed
// over.
bool NetworkManager::ShouldObserve(const NetworkObject& object, const ConnectionRecord& record) const {
    if (!record.loadedStartScenes) return false;
    const auto* observer = object.GetComponent<NetworkObserver>();
    if (observer == nullptr) return true;
    const NetworkConnection connection(const_cast<NetworkManager*>(this), true, record.id);
    for (const auto& condition : observer->conditions) {
        if (condition == nullptr) continue;
        bool processed = true;
        const bool met = condition->ConditionMet(object, connection, processed);
        // A condition that did not process the question leaves things as they are, and the ones
        // after it are not asked. With a first condition met, a second unprocessed and a third
        // unmet, a connection that observes the object goes on observing it.
        if (!processed) return record.observing.contains(object.objectId_);
        if (!met) return false;
    }
    return true;
}

void NetworkManager::UpdateObserver(NetworkObject& object, ConnectionRecord& record) {
    if (!object.serverInitialized_) return;
    const bool observes = record.observing.contains(object.objectId_);
    // Starts as false, so if ShouldObserve does not come back with an answer the connection does
    // not observe the object.
    bool wanted = false;
    RunLogged([&] { wanted = ShouldObserve(object, record); });
    // Messages arise from a difference between wanted and observes. Calling this again with
    // nothing changed sends nothing.
    if (wanted && !observes) SpawnTo(object, record);
    if (!wanted && observes) DespawnFrom(object, record, true);
}

// Enters the pair in both places, then sends the object with the values this connection may read.
// The observer list stays sorted by connection id: 5 goes into 1, 4, 7 ahead of the 7.
void NetworkManager::SpawnTo(NetworkObject& object, ConnectionRecord& record) {
    auto& observers = object.observers_;
    const auto at = std::lower_bound(observers.begin(), observers.end(), record.id,
                                     [](const NetworkObject::Observer& o, std::int32_t id) { return o.connectionId < id; });
    // The entry points straight at the outbox in the connection's record. The record must
    // therefore keep its address, and the entry must be gone before the record is erased.
    observers.insert(at, {record.id, record.local, &record.outbox});
    // Marks how far the object's writes had come at the spawn. The message below holds the values
    // up to this point, so WriteChanges sends this connection just the later ones.
    record.observing[object.objectId_] = object.writeStamp_;
    object.newestObserverStamp_ = object.writeStamp_;
    scratch_.Clear();
    const std::size_t messageAt = BeginMessage(scratch_, MessageType::Spawn);
    Write(scratch_, SpawnHeader{object.objectId_, object.templateId_, object.serverOwner_, 0});
    // The value count is the last two bytes of the header. It is written as 0 and patched once the
    // members have been filtered and counted.
    const std::size_t countAt = scratch_.Size() - 2;
    std::uint16_t count = 0;
    // The host's own client shares the server's instance: it needs no values.
    if (!record.local) {
        for (NetworkBehaviour* behaviour : object.behaviours_) {
            for (SyncBase* member : behaviour->syncs_) {
                if (!Readable(*member, object, record.id)) continue;
                Write(scratch_, ValueHeader{behaviour->index_, member->Index()});
                member->WriteValue(scratch_);
                ++count;
            }
        }
    }
    scratch_.PatchU16(countAt, count);
    EndMessage(scratch_, messageAt);
    QueueTo(record, scratch_.Bytes());
}

// Takes the pair out of both places. Without sendMessage the peer is not told, as ServerDespawn
// does for the host's own client, which it has already stopped.
void NetworkManager::DespawnFrom(NetworkObject& object, ConnectionRecord& record, bool sendMessage) {
    RemoveObserver(object, record.id);
    record.observing.erase(object.objectId_);
    if (!sendMessage) return;
    scratch_.Clear();
    const std::size_t at = BeginMessage(scratch_, MessageType::Despawn);
    scratch_.WriteI32(object.objectId_);
    EndMessage(scratch_, at);
    QueueTo(record, scratch_.Bytes());
}

// Moves the object between the owned lists, tells the observers, gives the new owner its private
// values, then runs callbacks and conditions with the new owner in place. Setting the present
// owner again does nothing. An id with no connection, such as kNoId, is stored but enters no owned
// list.
void NetworkManager::SetServerOwner(NetworkObject& object, std::int32_t ownerId) {
    const std::int32_t previous = object.serverOwner_;
    if (previous == ownerId) return;
    if (ConnectionRecord* old = Record(previous)) std::erase(old->owned, &object);
    object.serverOwner_ = ownerId;
    ConnectionRecord* owner = Record(ownerId);
    if (owner != nullptr) owner->owned.push_back(&object);

    scratch_.Clear();
    std::size_t at = BeginMessage(scratch_, MessageType::Ownership);
    Write(scratch_, OwnershipBody{object.objectId_, ownerId});
    EndMessage(scratch_, at);
    // Queued ahead of the values below, so the client has changed the owner by the time it reads
    // what the owner alone may see.
    for (const NetworkObject::Observer& observer : object.observers_) {
        QueueTo(*observer.outbox, observer.connectionId, scratch_.Bytes());
    }
    // The new owner may read what observers may not: send it those values now.
    if (owner != nullptr && !owner->local && owner->observing.contains(object.objectId_)) {
        scratch_.Clear();
        at = BeginMessage(scratch_, MessageType::SyncValues);
        Write(scratch_, SyncValuesHeader{object.objectId_, 0});
        const std::size_t countAt = scratch_.Size() - 2;
        std::uint16_t count = 0;
        for (NetworkBehaviour* behaviour : object.behaviours_) {
            for (SyncBase* member : behaviour->syncs_) {
                // The other values reached this connection as an observer already, in its spawn or
                // in later changes.
                if (member->Settings().read != ReadPermission::OwnerOnly) continue;
                Write(scratch_, ValueHeader{behaviour->index_, member->Index()});
                member->WriteValue(scratch_);
                ++count;
            }
        }
        scratch_.PatchU16(countAt, count);
        EndMessage(scratch_, at);
        // With no owner-only members the message would be empty, so it stays in scratch_ unsent.
        if (count > 0) QueueTo(*owner, scratch_.Bytes());
    }
    const NetworkConnection previousConnection(this, true, previous);
    for (NetworkBehaviour* behaviour : object.behaviours_) {
        RunLogged([&] { behaviour->OnOwnershipServer(previousConnection); });
    }
    // Conditions may depend on the owner, so they are asked again after the change.
    RebuildObservers(object);
}

void NetworkManager::QueueTo(ConnectionRecord& record, std::span<const std::uint8_t> message) {
    QueueTo(record.outbox, record.id, message);
}

void NetworkManager::QueueTo(Outbox& outbox, std::int32_t connectionId, std::span<const std::uint8_t> message) {
    if (!outbox.Add(message)) LogDropped(message.size(), connectionId);
}

void NetworkManager::LogDropped(std::size_t messageBytes, std::int32_t connectionId) {
    Log::Error(fmt::format("[Net] A message of {} bytes for connection {} is larger than a packet and was dropped.",
                           messageBytes, connectionId));
}

// Clears the object's half of the pair. The caller sees to the other half: DespawnFrom erases it
// from observing, and RemoveConnection erases the whole record.
void NetworkManager::RemoveObserver(NetworkObject& object, std::int32_t connectionId) {
    std::erase_if(object.observers_, [&](const NetworkObject::Observer& o) { return o.connectionId == connectionId; });
}

// A peer is pending, connected or unknown, and its event is handled accordingly. While it is
// pending, received data can only be its hello, and a disconnect just forgets it.
void NetworkManager::HandleServerEvent(std::size_t transport, TransportEvent& event) {
    if (event.type == TransportEvent::Type::Connected) {
        // The host's own client is in this process: it needs no hello.
        if (transport == 1) {
            AcceptConnection(transport, event.peer);
        } else {
            AddPendingPeer(transport, event.peer);
        }
        return;
    }
    if (auto pending = pendingPeers_.find({transport, event.peer}); pending != pendingPeers_.end()) {
        if (event.type == TransportEvent::Type::Received) {
            ReceiveHello(transport, event.peer, event.data);
        } else {
            pendingPeers_.erase(pending);
        }
        return;
    }
    auto it = connectionByPeer_.find({transport, event.peer});
    // A peer that was removed earlier in the same batch can still have events waiting; they are
    // ignored.
    if (it == connectionByPeer_.end()) return;
    const std::int32_t id = it->second;
    if (event.type == TransportEvent::Type::Received) {
        // The record exists because AcceptConnection fills connections_ and connectionByPeer_
        // together and RemoveConnection erases from both.
        ReceiveFromClient(*Record(id), event.data);
    } else {
        RemoveConnection(id, event.reason);
    }
}

void NetworkManager::AcceptConnection(std::size_t transport, PeerId peer) {
    const bool local = transport == 1;
    // The host's own client is let in whatever the limit, yet it counts towards it. With
    // maxConnections 8 and that client in the table, seven remote peers fit and the eighth is
    // refused.
    if (!local && connections_.size() >= maxConnections) {
        if (const std::optional<std::uint64_t> held = refusedWarnings_.Take(Time::UnscaledTime())) {
            Log::Warning(fmt::format("[Net] A connection was refused: the server holds {} already.", connections_.size()) +
                         WarningBudget::Suffix(*held));
        }
        serverTransports_[transport]->Drop(peer, DisconnectReason::ServerFull);
        return;
    }
    const std::int32_t id = nextConnectionId_++;
    ConnectionRecord& record = connections_[id];
    record.id = id;
    record.transport = transport;
    record.peer = peer;
    record.local = local;
    connectionByPeer_[{transport, peer}] = id;
    scratch_.Clear();
    const std::size_t at = BeginMessage(scratch_, MessageType::Welcome);
    Write(scratch_, WelcomeBody{kProtocolVersion, id});
    EndMessage(scratch_, at);
    // The welcome is queued before OnRemoteConnected is raised, so nothing a handler sends can
    // come ahead of it. A client treats another message before the welcome as malformed.
    QueueTo(record, scratch_.Bytes());
    Log::Info(fmt::format("[Net] Connection {} connected{}", id, local ? " (host's own client)" : ""));
    InvokeLogged<const NetworkConnection&>(OnRemoteConnected, NetworkConnection(this, true, id));
}

// Disconnects a peer from the server's side. The record is erased before this returns, so a caller
// must not touch its reference afterwards.
void NetworkManager::CloseConnection(ConnectionRecord& record, DisconnectReason reason, const std::string& detail) {
    const std::int32_t id = record.id;
    const std::string line = fmt::format(fmt::runtime(kConnectionClosedLine), id, detail);
    if (reason == DisconnectReason::MalformedPacket || reason == DisconnectReason::OversizedPacket) {
        Log::Error(line);
    } else {
        Log::Info(line);
    }
    Transport& transport = *serverTransports_[record.transport];
    // Messages already queued go out ahead of the disconnect.
    record.outbox.Flush(transport, record.peer);
    transport.Disconnect(record.peer, reason);
    RemoveConnection(id, reason);
}

// Clears up after a connection that has ended: it destroys the objects the connection owned, drops
// it from the observer lists, erases it from both tables and then raises OnRemoteDisconnected. By
// then ServerConnection no longer finds the id, though the handler is still given a connection
// that carries it.
void NetworkManager::RemoveConnection(std::int32_t connectionId, DisconnectReason reason) {
    ConnectionRecord* record = Record(connectionId);
    if (record == nullptr) return;
    Log::Info(fmt::format("[Net] Connection {} disconnected: {}", connectionId, ToString(reason)));
    // Despawn erases from record->owned, so the walk needs a copy.
    const std::vector<NetworkObject*> owned = record->owned;
    for (NetworkObject* object : owned) {
        if (object->serverInitialized_) Despawn(*object, true);
    }
    record = Record(connectionId);  // callbacks may have changed the table
    if (record == nullptr) return;
    // Observer entries point at this record's outbox, so they must be gone before the record is
    // erased below.
    for (const auto& [objectId, stamp] : record->observing) {
        if (NetworkObject* object = ServerObject(objectId)) RemoveObserver(*object, connectionId);
    }
    connectionByPeer_.erase({record->transport, record->peer});
    connections_.erase(connectionId);
    InvokeLogged<const NetworkConnection&, DisconnectReason>(OnRemoteDisconnected,
                                                              NetworkConnection(this, true, connectionId), reason);
}

// Works in two passes. The first checks and decodes the messages into actions, and the second runs
// them in order. A fault closes the connection in the first pass, before an action has run.
void NetworkManager::ReceiveFromClient(ConnectionRecord& record, std::span<const std::uint8_t> packet) {
    // The actions keep the id and not the record, which an earlier action may have removed.
    const std::int32_t id = record.id;
    if (packet.size() > kMaxPacketBytes) {
        CloseConnection(record, DisconnectReason::OversizedPacket,
                        fmt::format("oversized packet of {} bytes (at most {})", packet.size(), kMaxPacketBytes));
        return;
    }
    std::vector<Message> messages;
    std::string error;
    // Closing erases the record, hence every use of this lambda returns at once.
    auto malformed = [&](const std::string& why) {
        CloseConnection(record, DisconnectReason::MalformedPacket, fmt::format("malformed packet: {}", why));
    };
    if (!SplitPacket(packet, Direction::ToServer, messages, error)) return malformed(error);

    // Decode everything first: a packet that fails anywhere has no effect at all.
    std::vector<std::function<void()>> actions;
    {
        // While this scope lives, object references in the arguments are resolved through
        // ServerObject.
        DecodeScope scope(this, true);
        for (const Message& message : messages) {
            if (message.type == MessageType::StartScenesLoaded) {
                actions.push_back([this, id] { MarkStartScenesLoaded(id); });
                continue;
            }
            if (message.type == MessageType::Hello) return malformed("a second hello");
            PacketReader reader(message.body);
            CallHeader header;
            Read(reader, header);
            NetworkObject* object = ServerObject(header.objectId);
            if (object == nullptr) {
                // The object may have been despawned while the call was on its way, so this counts
                // as an invalid call and not as a malformed packet. Once the limit is passed the
                // connection is closed, and the actions gathered so far are dropped with it.
                if (!NoteInvalidCall(record, fmt::format("[Net] Server call {} on object {} from connection {} dropped: no such object.",
                                                         header.call, header.objectId, id))) {
                    return;
                }
                continue;
            }
            if (header.behaviour >= object->behaviours_.size()) {
                return malformed(fmt::format("object {} has no behaviour {}", header.objectId, header.behaviour));
            }
            const auto& calls = object->behaviours_[header.behaviour]->calls_;
            if (header.call >= calls.size() || calls[header.call]->Kind() != CallKind::Server) {
                return malformed(fmt::format("object {} behaviour {} has no server call {}", header.objectId,
                                             header.behaviour, header.call));
            }
            RemoteCallBase::Invocation invocation = calls[header.call]->Decode(reader);
            if (!invocation) {
                return malformed(fmt::format("the arguments of server call {} on object {} do not decode", header.call,
                                             header.objectId));
            }
            // Captures ids and positions, not pointers, since an earlier action of the same packet
            // may despawn the target or close the connection.
            actions.push_back([this, id, header, invocation = std::move(invocation)] {
                NetworkObject* target = ServerObject(header.objectId);
                if (target == nullptr || Record(id) == nullptr) return;  // despawned or gone meanwhile
                const RemoteCallBase& call = *target->behaviours_[header.behaviour]->calls_[header.call];
                // The sender is the connection the packet came in on, nothing it says about itself.
                if (call.Settings().requireOwnership && target->serverOwner_ != id) {
                    NoteInvalidCall(*Record(id),
                                    fmt::format("[Net] Server call {} on object {} from connection {} refused: the "
                                                "connection does not own the object.",
                                                header.call, header.objectId, id));
                    return;
                }
                RunLogged([&] { invocation(NetworkConnection(this, true, id)); });
            });
        }
    }
    for (const auto& action : actions) {
        // An action may have stopped the server, after which the rest have nothing to act on.
        if (!serverStarted_) return;
        action();
    }
}

// Counts invalid calls in a window that opens with the first one after the previous window ran
// out. With a limit of 10 the eleventh in a window closes the connection, and with 0 the first
// does. False means the record is gone and must not be used again.
bool NetworkManager::NoteInvalidCall(ConnectionRecord& record, const std::string& warning) {
    const double now = Time::UnscaledTime();
    if (now - record.invalidCallWindowStart >= WarningBudget::kIntervalSeconds) {
        record.invalidCallWindowStart = now;
        record.invalidCallsInWindow = 0;
    }
    if (++record.invalidCallsInWindow > maxInvalidCallsPerSecond) {
        CloseConnection(record, DisconnectReason::Kicked,
                        fmt::format("more than {} invalid calls within a second", maxInvalidCallsPerSecond));
        return false;
    }
    // The log has a budget of its own, so a call can count towards the limit without being logged.
    if (const std::optional<std::uint64_t> held = record.invalidCallWarnings.Take(now)) {
        Log::Warning(warning + WarningBudget::Suffix(*held));
    }
    return true;
}

// True means the call was counted and the connection is still open. False covers a connection just
// closed for too many calls, one no longer known, and one that does not belong to this running
// server.
bool NetworkManager::ReportInvalidCall(const NetworkConnection& sender, const std::string& warning) {
    if (!serverStarted_ || !sender.IsServerSide() || sender.Manager() != this) return false;
    ConnectionRecord* record = Record(sender.ClientId());
    return record != nullptr && NoteInvalidCall(*record, warning);
}

// Lets the connection observe objects from now on and offers it the ones spawned so far. A
// repeated message does nothing. OnRemoteStartScenesLoaded comes last, when the spawns are queued,
// so calls sent from a handler arrive after them.
void NetworkManager::MarkStartScenesLoaded(std::int32_t connectionId) {
    ConnectionRecord* record = Record(connectionId);
    if (record == nullptr || record->loadedStartScenes) return;
    record->loadedStartScenes = true;
    std::vector<NetworkObject*> objects;
    for (const auto& [id, object] : serverObjects_) objects.push_back(object);
    for (NetworkObject* object : objects) {
        // Conditions run inside UpdateObserver and may close this connection, so the record is
        // looked up anew for each object.
        record = Record(connectionId);
        if (record == nullptr) return;
        UpdateObserver(*object, *record);
    }
    InvokeLogged<const NetworkConnection&>(OnRemoteStartScenesLoaded, NetworkConnection(this, true, connectionId));
}

// Appends one message with the changed values that reader may read and that were written after the
// given stamp. With after at 12, a write stamped 12 is left out and one stamped 13 goes in. The
// span returned points into the writer, so it holds until the writer next grows or is cleared.
std::span<const std::uint8_t> NetworkManager::AppendChanges(PacketWriter& writer, NetworkObject& object,
                                                            std::int32_t reader, std::uint64_t after) {
    const std::size_t at = BeginMessage(writer, MessageType::SyncValues);
    Write(writer, SyncValuesHeader{object.objectId_, 0});
    const std::size_t countAt = writer.Size() - 2;
    std::uint16_t count = 0;
    for (SyncBase* member : object.changes_) {
        if (member->lastWrite_ <= after || !Readable(*member, object, reader)) continue;
        Write(writer, ValueHeader{member->Behaviour().index_, member->Index()});
        member->WriteValue(writer);
        ++count;
    }
    if (count == 0) {
        // Nothing qualified, so the header is taken back and the writer is as it was before the
        // call.
        writer.Truncate(at);
        return {};
    }
    writer.PatchU16(countAt, count);
    EndMessage(writer, at);
    return writer.Bytes().subspan(at);
}

// Gives 0 for a connection that is gone or does not observe the object.
std::uint64_t NetworkManager::SpawnStamp(std::int32_t connectionId, const NetworkObject& object) const {
    const ConnectionRecord* record = Record(connectionId);
    if (record == nullptr) return 0;
    const auto it = record->observing.find(object.objectId_);
    return it == record->observing.end() ? 0 : it->second;
}

// Turns the tick's changes into messages in three passes: the observers' messages, the owners'
// messages, then the outboxes. Writing shared messages once saves encoding the same values for
// each connection.
void NetworkManager::WriteChanges() {
    // The two lists swap so that both keep their capacity from tick to tick.
    changedWalk_.clear();
    changedWalk_.swap(changedObjects_);
    // Each object's change message is written once for its observers, and once more for its owner
    // where the owner reads more, all into one buffer before any outbox refers to them: the buffer
    // does not move afterwards. The observers' messages lie back to back in object order, so that
    // an outbox holds the run of them as one piece.
    tickChanges_.Clear();
    tickMessages_.clear();
    auto spanOf = [this](std::span<const std::uint8_t> bytes) {
        // Kept as an offset because the buffer may still move while it grows.
        return TickMessage{static_cast<std::size_t>(bytes.data() - tickChanges_.Bytes().data()), bytes.size()};
    };
    for (NetworkObject* object : changedWalk_) {
        // Added before the test below, so that tickMessages_ and changedWalk_ stay matched by
        // index even for an object that is skipped.
        TickMessages& messages = tickMessages_.emplace_back();
        if (!object->serverInitialized_) continue;
        // No connection has the id kNoId, so this message holds just what an observer without
        // ownership may read.
        const auto forObservers = AppendChanges(tickChanges_, *object, NetworkConnection::kNoId, 0);
        if (!forObservers.empty()) messages.forObservers = spanOf(forObservers);
        messages.forOwner = messages.forObservers;
    }
    // A pass of its own, so that owners' messages come after the whole run of observers' messages
    // and do not break it up.
    for (std::size_t i = 0; i < changedWalk_.size(); ++i) {
        NetworkObject& object = *changedWalk_[i];
        if (!object.serverInitialized_ || object.serverOwner_ == NetworkConnection::kNoId) continue;
        TickMessages& messages = tickMessages_[i];
        const std::size_t end = tickChanges_.Size();
        const auto forOwner = AppendChanges(tickChanges_, object, object.serverOwner_, 0);
        // The owner's message holds the observers' values and its own: the same size means the same bytes.
        if (forOwner.size() == messages.forObservers.size) {
            tickChanges_.Truncate(end);
        } else {
            messages.forOwner = spanOf(forOwner);
        }
    }
    // Nothing may be written to tickChanges_ from here until the outboxes are flushed, since they
    // refer to these bytes. SendTick flushes them right after this method.
    const std::span<const std::uint8_t> all = tickChanges_.Bytes();
    auto prefetchObservers = [](const NetworkObject& object) {
        const auto* bytes = reinterpret_cast<const char*>(object.observers_.data());
        const std::size_t size = object.observers_.size() * sizeof(NetworkObject::Observer);
        // A hint to the processor that changes no result. A list of 160 bytes is fetched at
        // offsets 0, 64 and 128.
        for (std::size_t at = 0; at < size; at += 64) __builtin_prefetch(bytes + at);
    };
    for (std::size_t i = 0; i < changedWalk_.size(); ++i) {
        NetworkObject& object = *changedWalk_[i];
        // Every observer list is read once a tick, mostly from memory: fetch the next object's
        // while this one's outboxes are filled.
        if (i + 1 < changedWalk_.size()) prefetchObservers(*changedWalk_[i + 1]);
        if (!object.serverInitialized_) continue;
        const TickMessages& messages = tickMessages_[i];
        // Spares the lookup per observer in the usual case, where nobody began to observe the
        // object since its first change this tick.
        const bool observedSinceFirstChange = object.newestObserverStamp_ >= object.tickFirstStamp_;
        for (const NetworkObject::Observer& observer : object.observers_) {
            // The host's own client reads the server's instance and has the values already.
            if (observer.local) continue;
            const std::uint64_t spawnedAt = observedSinceFirstChange ? SpawnStamp(observer.connectionId, object) : 0;
            // With a first change stamped 20, a connection spawned at 19 needs the whole shared
            // message. One spawned at 20 got that change in its spawn and is sent just the writes
            // from 21 on.
            if (observedSinceFirstChange && spawnedAt >= object.tickFirstStamp_) {
                // Spawned to this connection during the tick: only what changed after that.
                scratch_.Clear();
                const auto own = AppendChanges(scratch_, object, observer.connectionId, spawnedAt);
                if (!own.empty()) QueueTo(*observer.outbox, observer.connectionId, own);
                continue;
            }
            const TickMessage& message =
                object.serverOwner_ == observer.connectionId ? messages.forOwner : messages.forObservers;
            // The change may concern members that this reader may not read.
            if (message.size == 0) continue;
            if (!observer.outbox->AddShared(all.subspan(message.at, message.size))) {
                LogDropped(message.size, observer.connectionId);
            }
        }
        // Done after the last observer, as AppendChanges walks changes_ for late spawns too. The
        // flags and the list are cleared together so that the next write is noted afresh.
        for (SyncBase* member : object.changes_) member->changed_ = false;
        object.changes_.clear();
    }
}

// ---------------------------------------------------------------- remote calls

namespace {
// Replaces whatever the writer holds. Callers pass scratch_, so writeArguments must do no more
// than append: sending another message from inside it would overwrite this one.
void WriteCall(PacketWriter& writer, MessageType type, const CallHeader& header,
               const std::function<void(PacketWriter&)>& writeArguments) {
    writer.Clear();
    const std::size_t at = BeginMessage(writer, type);
    Write(writer, header);
    writeArguments(writer);
    EndMessage(writer, at);
}

// Tested before queueing, so the sender of the call gets false; an outbox refusing the message
// would just be logged. Exactly kMaxPacketBytes still fits.
bool FitsAPacket(const PacketWriter& writer, const CallHeader& header) {
    if (writer.Size() <= kMaxPacketBytes) return true;
    Log::Error(fmt::format("[Net] Call {} on object {} takes {} bytes, more than a packet: not sent.", header.call,
                           header.objectId, writer.Size()));
    return false;
}
}  // namespace

// True means the call was queued for the next send tick, not that the server ran it.
bool NetworkManager::SendServerCall(const NetworkObject& object, std::uint8_t behaviour, std::uint8_t call,
                                    const std::function<void(PacketWriter&)>& writeArguments) {
    const CallHeader header{object.objectId_, behaviour, call};
    WriteCall(scratch_, MessageType::ServerCall, header, writeArguments);
    if (!FitsAPacket(scratch_, header)) return false;
    QueueToServer(scratch_.Bytes());
    return true;
}

bool NetworkManager::SendTargetCall(const NetworkObject& object, std::uint8_t behaviour, std::uint8_t call,
                                    std::int32_t target, const std::function<void(PacketWriter&)>& writeArguments) {
    ConnectionRecord* record = Record(target);
    // A client ignores calls on objects it does not have, so the target must observe the object.
    // Its spawn was then queued ahead of this call.
    if (record == nullptr || !record->observing.contains(object.objectId_)) {
        Log::Warning(fmt::format("[Net] Target call {} on object {} not sent: connection {} does not observe the object.",
                                 call, object.objectId_, target));
        return false;
    }
    const CallHeader header{object.objectId_, behaviour, call};
    WriteCall(scratch_, MessageType::TargetCall, header, writeArguments);
    if (!FitsAPacket(scratch_, header)) return false;
    QueueTo(*record, scratch_.Bytes());
    return true;
}

// Encodes the call once and queues the same bytes for each observer, the host's own client
// included. It returns true even if nobody observes the object.
bool NetworkManager::SendObserversCall(const NetworkObject& object, std::uint8_t behaviour, std::uint8_t call,
                                       bool excludeOwner, const std::function<void(PacketWriter&)>& writeArguments) {
    const CallHeader header{object.objectId_, behaviour, call};
    WriteCall(scratch_, MessageType::ObserversCall, header, writeArguments);
    if (!FitsAPacket(scratch_, header)) return false;
    for (const NetworkObject::Observer& observer : object.observers_) {
        if (excludeOwner && observer.connectionId == object.serverOwner_) continue;
        QueueTo(*observer.outbox, observer.connectionId, scratch_.Bytes());
    }
    return true;
}

// ---------------------------------------------------------------- ticks

std::uint64_t NetworkManager::ServerBytesSent() const {
    // Sums the transports in place now, so the total falls to 0 when the server stops.
    std::uint64_t total = 0;
    for (const auto& transport : serverTransports_) total += transport->BytesSent();
    return total;
}

std::uint64_t NetworkManager::ClientBytesReceived() const {
    return clientTransport_ ? clientTransport_->BytesReceived() : 0;
}

// Serves the server's transports first, then the client's. Polling fills a local list before a
// handler runs, so handlers are free to stop either side; both loops test for that before each
// event.
void NetworkManager::ReceiveTick() {
    std::vector<TransportEvent> events;
    // Goes by index because a handler that stops the server empties this list, which would break
    // iterators into it.
    for (std::size_t t = 0; t < serverTransports_.size(); ++t) {
        events.clear();
        serverTransports_[t]->Poll(events);
        for (TransportEvent& event : events) {
            if (!serverStarted_ || t >= serverTransports_.size()) break;
            HandleServerEvent(t, event);
        }
    }
    if (serverStarted_) DropSilentPeers();
    if (clientTransport_) {
        events.clear();
        clientTransport_->Poll(events);
        for (TransportEvent& event : events) {
            if (!clientTransport_) break;
            HandleClientEvent(event);
        }
    }
}

// The order matters: observers first, then changes, then flushing. A connection that gains an
// object here gets its present values in the spawn, and WriteChanges then leaves out what that
// spawn held.
void NetworkManager::SendTick() {
    if (serverStarted_) {
        // Gathered first and rebuilt afterwards, because conditions run during the rebuild and
        // might spawn or despawn objects while serverObjects_ is being walked.
        std::vector<NetworkObject*> timed;
        for (const auto& [id, object] : serverObjects_) {
            const auto* observer = object->GetComponent<NetworkObserver>();
            if (observer == nullptr) continue;
            for (const auto& condition : observer->conditions) {
                if (condition != nullptr && condition->ConditionType() == ObserverConditionType::Timed) {
                    timed.push_back(object);
                    break;
                }
            }
        }
        for (NetworkObject* object : timed) RebuildObservers(*object);
        WriteChanges();
        for (auto& [id, record] : connections_) {
            if (!record.outbox.Empty()) record.outbox.Flush(*serverTransports_[record.transport], record.peer);
        }
        for (auto& transport : serverTransports_) transport->Flush();
    }
    if (clientTransport_) {
        // Until the connection is up, messages for the server wait in the outbox.
        if (clientConnected_ && !clientOutbox_.Empty()) clientOutbox_.Flush(*clientTransport_, serverPeer_);
        clientTransport_->Flush();
    }
}

}  // namespace Engine::Net
