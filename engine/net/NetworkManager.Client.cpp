// The network manager's client side: connecting, the welcome, applying what the server sends, and
// leaving.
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

// Returning true means the attempt has begun, not that the server has answered. The client counts
// as started when ApplyWelcome has run, which also raises OnClientStarted. With a client already
// running it warns, returns false and leaves that client as it is.
bool NetworkManager::StartClient(const std::string& serverAddress, std::uint16_t serverPort) {
    if (clientTransport_) {
        Log::Warning("[Net] The client is already started.");
        return false;
    }
    std::unique_ptr<Transport> transport = MakeTransport();
    PeerId peer = 0;
    if (!transport->Connect(serverAddress, serverPort, peer)) {
        Log::Error(fmt::format("[Net] The client could not connect to {}:{}.", serverAddress, serverPort));
        return false;
    }
    // The transport stays in a local until Connect succeeds, so after a failure clientTransport_
    // is still null and StartClient can be called again.
    clientTransport_ = std::move(transport);
    serverPeer_ = peer;
    clientStopReason_.reset();
    hostClient_ = false;
    Log::Info(fmt::format("[Net] Connecting to {}:{}", serverAddress, serverPort));
    return true;
}

// Runs the server and a client in one process, joined by an in-memory link. The client test comes
// before StartServer, so a refused call does not leave a server running. StartServer leaves one
// transport in the list, so the link pushed after it gets index 1, by which HandleServerEvent and
// AcceptConnection tell the host's own client from remote peers.
bool NetworkManager::StartHost(const std::string& bindAddress, std::uint16_t bindPort) {
    if (clientTransport_) {
        Log::Warning("[Net] The client is already started.");
        return false;
    }
    if (!StartServer(bindAddress, bindPort)) return false;
    hostNetwork_ = std::make_shared<MemoryNetwork>();
    auto link = std::make_unique<MemoryTransport>(hostNetwork_);
    link->Listen("host", 0);
    // The link listens with port 0, so the port to connect to has to be read back from it.
    const std::uint16_t linkPort = link->LocalPort();
    serverTransports_.push_back(std::move(link));
    auto client = std::make_unique<MemoryTransport>(hostNetwork_);
    client->Connect("host", linkPort, serverPeer_);
    clientTransport_ = std::move(client);
    clientStopReason_.reset();
    hostClient_ = true;
    return true;
}

void NetworkManager::StopClient() {
    if (!clientTransport_) return;
    StopClientWith(DisconnectReason::ClientDisconnected);
}

// Ends the client for the given reason and leaves it ready for another start. The state is reset
// before OnClientStopped is raised, so a handler finds the client stopped and may start it again.
void NetworkManager::StopClientWith(DisconnectReason reason) {
    if (!clientTransport_) return;
    // ClientDeinitialize erases from clientObjects_, which would upset a walk over the map itself,
    // hence the copy. Instances that the server side still uses are kept; the others are
    // destroyed.
    const std::vector<std::pair<std::int32_t, NetworkObject*>> objects(clientObjects_.begin(), clientObjects_.end());
    for (const auto& [id, object] : objects) ClientDeinitialize(*object, !object->serverInitialized_);
    clientObjects_.clear();
    clientOwned_.clear();
    // Messages queued since the last send tick, among them those from OnStopClient callbacks, go
    // out before the link closes. If the connection never came up, the Clear below discards them.
    if (clientConnected_) clientOutbox_.Flush(*clientTransport_, serverPeer_);
    clientTransport_->Close(reason);
    clientTransport_.reset();
    clientOutbox_.Clear();
    clientConnected_ = false;
    clientStarted_ = false;
    clientLoadedStartScenes_ = false;
    localConnectionId_ = NetworkConnection::kNoId;
    hostClient_ = false;
    clientStopReason_ = reason;
    Log::Info(fmt::format("[Net] Client stopped: {}", ToString(reason)));
    InvokeLogged<DisconnectReason>(OnClientStopped, reason);
}

// Gives an empty connection until the welcome has brought an id, and again once the client has
// stopped.
NetworkConnection NetworkManager::LocalConnection() const {
    if (localConnectionId_ == NetworkConnection::kNoId) return {};
    return NetworkConnection(const_cast<NetworkManager*>(this), false, localConnectionId_);
}

NetworkObject* NetworkManager::ClientObject(std::int32_t objectId) const {
    auto it = clientObjects_.find(objectId);
    return it == clientObjects_.end() ? nullptr : it->second;
}

// Tells the server, once per client start, that the start scenes are in. Until then ShouldObserve
// turns this connection down and no object is spawned to it. A call before the welcome does
// nothing and is not remembered.
void NetworkManager::SetStartScenesLoaded() {
    if (!clientStarted_ || clientLoadedStartScenes_) return;
    clientLoadedStartScenes_ = true;
    scratch_.Clear();
    // The message has no body, its type says everything. BeginMessage runs first, being an
    // argument, and its result tells EndMessage where the message starts.
    EndMessage(scratch_, BeginMessage(scratch_, MessageType::StartScenesLoaded));
    QueueToServer(scratch_.Bytes());
}

// Puts the message in the outbox that SendTick flushes. The caller is not told of a message that
// was too large; it shows up in the log alone.
void NetworkManager::QueueToServer(std::span<const std::uint8_t> message) {
    if (!clientOutbox_.Add(message)) {
        Log::Error(fmt::format("[Net] A message of {} bytes for the server is larger than a packet and was dropped.",
                               message.size()));
    }
}

void NetworkManager::SendHello() {
    scratch_.Clear();
    const std::size_t at = BeginMessage(scratch_, MessageType::Hello);
    Write(scratch_, HelloBody{kProtocolVersion});
    EndMessage(scratch_, at);
    // Alone in its packet, and at once: the server reads nothing else before it.
    clientTransport_->Send(serverPeer_, scratch_.Bytes());
    clientTransport_->Flush();
}

void NetworkManager::HandleClientEvent(TransportEvent& event) {
    switch (event.type) {
        case TransportEvent::Type::Connected:
            clientConnected_ = true;
            // The server accepts the host's link without a hello, and ReceiveFromClient treats a
            // hello from an accepted connection as malformed.
            if (!hostClient_) SendHello();
            break;
        case TransportEvent::Type::Disconnected:
            StopClientWith(event.reason);
            break;
        case TransportEvent::Type::Received: {
            // The size is tested before the packet is parsed. A packet of exactly kMaxPacketBytes
            // still passes.
            if (event.data.size() > kMaxPacketBytes) {
                Log::Error(fmt::format(fmt::runtime(kServerGoneLine),
                                       fmt::format("oversized packet of {} bytes (at most {})", event.data.size(),
                                                   kMaxPacketBytes)));
                StopClientWith(DisconnectReason::OversizedPacket);
                break;
            }
            std::string error;
            if (!ReceiveFromServer(event.data, error)) {
                Log::Error(fmt::format(fmt::runtime(kServerGoneLine), fmt::format("malformed packet: {}", error)));
                StopClientWith(DisconnectReason::MalformedPacket);
            }
            break;
        }
    }
}

// Applies the messages of a packet in order. False, with error set, makes HandleClientEvent stop
// the client; messages ahead of the bad one have taken effect by then. A client stopped by a
// handler midway gives true, so it is not reported as a malformed packet on top.
bool NetworkManager::ReceiveFromServer(std::span<const std::uint8_t> packet, std::string& error) {
    std::vector<Message> messages;
    if (!SplitPacket(packet, Direction::ToClient, messages, error)) return false;
    // While this scope lives, object references and connections found in the messages are resolved
    // on the client side, objects through ClientObject.
    DecodeScope scope(this, false);
    for (const Message& message : messages) {
        if (!clientTransport_) return true;  // a handler stopped the client
        PacketReader reader(message.body);
        // The welcome has to come first because it carries the protocol check and the connection
        // id that later handlers use.
        if (!clientStarted_ && message.type != MessageType::Welcome) {
            error = fmt::format("message type {} before the welcome", static_cast<int>(message.type));
            return false;
        }
        bool ok = false;
        switch (message.type) {
            case MessageType::Welcome: ok = ApplyWelcome(reader, error); break;
            case MessageType::Spawn: ok = ApplySpawn(reader, error); break;
            case MessageType::Despawn: ok = ApplyDespawn(reader, error); break;
            case MessageType::Ownership: ok = ApplyOwnership(reader, error); break;
            case MessageType::SyncValues: ok = ApplySyncValues(reader, error); break;
            case MessageType::TargetCall:
            case MessageType::ObserversCall: ok = ApplyCall(message.type, reader, error); break;
            default: error = "unexpected message type"; break;
        }
        if (!ok) return false;
        // A body must be used up exactly. A handler that tolerates a message without reading it
        // through therefore calls SkipToEnd before it returns true. A short body that a handler
        // read without checking is caught here as well.
        if (!reader.Ok() || !reader.AtEnd()) {
            error = fmt::format("message type {} does not decode exactly", static_cast<int>(message.type));
            return false;
        }
    }
    return true;
}

bool NetworkManager::ApplyWelcome(PacketReader& reader, std::string& error) {
    if (clientStarted_) {
        error = "a second welcome";
        return false;
    }
    WelcomeBody body;
    Read(reader, body);
    if (body.protocol != kProtocolVersion) {
        Log::Error(fmt::format("[Net] The server speaks protocol {} and this client {}: disconnecting.", body.protocol,
                               kProtocolVersion));
        // The mismatch has a reason of its own. Returning false instead would have
        // HandleClientEvent log it as a malformed packet.
        StopClientWith(DisconnectReason::ProtocolMismatch);
        return true;
    }
    clientConnected_ = true;
    clientStarted_ = true;
    localConnectionId_ = body.connectionId;
    Log::Info(fmt::format("[Net] Client started as connection {}", localConnectionId_));
    // This has to follow the assignments above, since SetStartScenesLoaded does nothing while
    // clientStarted_ is false.
    if (startScenesLoadedOnConnect) SetStartScenesLoaded();
    InvokeLogged(OnClientStarted);
    return true;
}

// Builds the object, or on a host takes the server's instance, then enters it in the table, sets
// its owner, runs OnStartClient and last the initial hooks. Callbacks thus find the id, the owner
// and the received values in place.
bool NetworkManager::ApplySpawn(PacketReader& reader, std::string& error) {
    SpawnHeader header;
    Read(reader, header);
    if (clientObjects_.contains(header.objectId)) {
        error = fmt::format("object {} spawned twice", header.objectId);
        return false;
    }
    // A template id is a position in templates_, so server and client must register the same
    // templates in the same order. With three templates, ids 0 to 2 pass and 3 is refused.
    if (header.templateId >= templates_.size()) {
        error = fmt::format("object {} names unknown template {}", header.objectId, header.templateId);
        return false;
    }
    // With a limit of 100, the spawn that would make 101 objects ends the session. A host is
    // exempt because its client builds no instances of its own.
    if (!hostClient_ && clientObjects_.size() >= maxClientObjects) {
        // A server that spawns without end would take all memory: leave it.
        Log::Error(fmt::format(fmt::runtime(kServerGoneLine),
                               fmt::format("it spawned more than {} objects", maxClientObjects)));
        StopClientWith(DisconnectReason::ClientDisconnected);
        reader.SkipToEnd();
        return true;
    }
    NetworkObject* object = nullptr;
    std::vector<SyncBase*> received;
    if (hostClient_) {
        // The host's client shares the server's instance; a spawn of an object despawned since is stale.
        object = ServerObject(header.objectId);
        reader.SkipToEnd();
        if (object == nullptr) return true;
        for (NetworkBehaviour* behaviour : object->behaviours_) {
            for (SyncBase* member : behaviour->syncs_) {
                // A host's client is sent no values, so the members it may read are gathered here
                // to get their initial hook below, as on a remote client.
                if (Readable(*member, *object, localConnectionId_)) received.push_back(member);
            }
        }
    } else {
        object = &Build(header.templateId);
        object->objectId_ = header.objectId;
        for (std::uint16_t i = 0; i < header.valueCount; ++i) {
            SyncBase* member = ReadValueTarget(reader, *object);
            if (member == nullptr || !member->ReadValue(reader, false)) {
                error = fmt::format("value {} of the spawn of object {} does not decode", i, header.objectId);
                // The object is not in clientObjects_ yet and no callback has run, so clearing the
                // id and destroying the object undoes the spawn.
                object->objectId_ = NetworkObject::kNoId;
                Engine::Destroy(object->Owner());
                return false;
            }
            received.push_back(member);
        }
    }
    clientObjects_[header.objectId] = object;
    object->clientInitialized_ = true;
    SetClientOwner(*object, header.ownerId);
    for (NetworkBehaviour* behaviour : object->behaviours_) {
        // Tested before every call, since an earlier callback may have despawned the object or
        // stopped the client.
        if (object->clientInitialized_) RunLogged([&] { behaviour->OnStartClient(); });
    }
    for (SyncBase* member : received) {
        if (object->clientInitialized_) member->RunInitialHook();
    }
    return true;
}

// Messages name a member by two positions, the behaviour in behaviours_ and the variable in its
// syncs_, so both sides must build these lists in the same order. Null means a short header or a
// position out of range, and the callers report it as a value that does not decode.
SyncBase* NetworkManager::ReadValueTarget(PacketReader& reader, const NetworkObject& object) {
    ValueHeader value;
    if (!Read(reader, value) || value.behaviour >= object.behaviours_.size()) return nullptr;
    const auto& syncs = object.behaviours_[value.behaviour]->syncs_;
    return value.variable < syncs.size() ? syncs[value.variable] : nullptr;
}

bool NetworkManager::ApplyDespawn(PacketReader& reader, std::string& /*error*/) {
    std::int32_t objectId = NetworkObject::kNoId;
    reader.ReadI32(objectId);
    NetworkObject* object = ClientObject(objectId);
    if (object == nullptr) {
        // On a host the object can be gone before its despawn message is read, because
        // ServerDespawn ends the client side directly. That case is normal there and gives no
        // warning.
        if (!hostClient_) ClientWarning(fmt::format("[Net] Despawn of unknown object {} ignored.", objectId));
        return true;
    }
    ClientDeinitialize(*object, !object->serverInitialized_);
    return true;
}

bool NetworkManager::ApplyOwnership(PacketReader& reader, std::string& /*error*/) {
    OwnershipBody body;
    Read(reader, body);
    NetworkObject* object = ClientObject(body.objectId);
    if (object == nullptr) {
        ClientWarning(fmt::format("[Net] Ownership change of unknown object {} ignored.", body.objectId));
        return true;
    }
    // The old owner is noted before SetClientOwner overwrites it, for the callbacks below.
    const NetworkConnection previous(this, false, object->clientOwner_);
    SetClientOwner(*object, body.ownerId);
    for (NetworkBehaviour* behaviour : object->behaviours_) {
        RunLogged([&] { behaviour->OnOwnershipClient(previous); });
    }
    return true;
}

bool NetworkManager::ApplySyncValues(PacketReader& reader, std::string& error) {
    SyncValuesHeader header;
    Read(reader, header);
    NetworkObject* object = ClientObject(header.objectId);
    // A host's members are the server's own, so a value from an earlier moment must not be read
    // back over them.
    if (object == nullptr || hostClient_) {
        if (object == nullptr) ClientWarning(fmt::format("[Net] Values of unknown object {} ignored.", header.objectId));
        reader.SkipToEnd();
        return true;
    }
    for (std::uint16_t i = 0; i < header.valueCount; ++i) {
        SyncBase* member = ReadValueTarget(reader, *object);
        if (member == nullptr || !member->ReadValue(reader, true)) {
            error = fmt::format("value {} of a change of object {} does not decode", i, header.objectId);
            return false;
        }
        if (!object->clientInitialized_ || !clientTransport_) {  // a hook despawned it or stopped the client
            reader.SkipToEnd();
            return true;
        }
    }
    return true;
}

// Runs a call sent by the server, with an empty connection as the sender. An unknown object is
// tolerated, and its arguments are skipped because the call that could decode them is not known. A
// wrong position, or a call of the other kind, makes the packet malformed.
bool NetworkManager::ApplyCall(MessageType type, PacketReader& reader, std::string& error) {
    CallHeader header;
    Read(reader, header);
    NetworkObject* object = ClientObject(header.objectId);
    if (object == nullptr) {
        ClientWarning(fmt::format("[Net] Call {} on unknown object {} ignored.", header.call, header.objectId));
        reader.SkipToEnd();
        return true;
    }
    const CallKind kind = type == MessageType::TargetCall ? CallKind::Target : CallKind::Observers;
    if (header.behaviour >= object->behaviours_.size()) {
        error = fmt::format("object {} has no behaviour {}", header.objectId, header.behaviour);
        return false;
    }
    const auto& calls = object->behaviours_[header.behaviour]->calls_;
    if (header.call >= calls.size() || calls[header.call]->Kind() != kind) {
        error = fmt::format("object {} behaviour {} has no such call {}", header.objectId, header.behaviour, header.call);
        return false;
    }
    RemoteCallBase::Invocation invocation = calls[header.call]->Decode(reader);
    if (!invocation) {
        error = fmt::format("the arguments of call {} on object {} do not decode", header.call, header.objectId);
        return false;
    }
    RunLogged([&] { invocation(NetworkConnection()); });
    return true;
}

// The client's warnings share one budget. If Take gives no value the warning is left out;
// otherwise the count it gives goes into the suffix.
void NetworkManager::ClientWarning(const std::string& warning) {
    if (const std::optional<std::uint64_t> held = clientWarnings_.Take(Time::UnscaledTime())) {
        Log::Warning(warning + WarningBudget::Suffix(*held));
    }
}

// Keeps clientOwner_ and the lists in clientOwned_ in step. A change from owner 3 to owner 5 takes
// the object off list 3, erases that list if it is now empty, and adds the object to list 5. With
// kNoId as the new owner the object just comes off its list.
void NetworkManager::SetClientOwner(NetworkObject& object, std::int32_t ownerId) {
    if (object.clientOwner_ != NetworkConnection::kNoId) {
        auto it = clientOwned_.find(object.clientOwner_);
        if (it != clientOwned_.end()) {
            std::erase(it->second, &object);
            if (it->second.empty()) clientOwned_.erase(it);
        }
    }
    object.clientOwner_ = ownerId;
    if (ownerId != NetworkConnection::kNoId) clientOwned_[ownerId].push_back(&object);
}

// Ends the client's part in an object, once. OnStopClient runs while the id and owner still stand.
// The table entry goes before the id is cleared, because the id is its key. If the server side
// still uses the instance the id stays, as ServerDespawn needs it afterwards.
void NetworkManager::ClientDeinitialize(NetworkObject& object, bool destroy) {
    if (!object.clientInitialized_) return;
    for (NetworkBehaviour* behaviour : object.behaviours_) RunLogged([&] { behaviour->OnStopClient(); });
    SetClientOwner(object, NetworkConnection::kNoId);
    clientObjects_.erase(object.objectId_);
    object.clientInitialized_ = false;
    if (!object.serverInitialized_) object.objectId_ = NetworkObject::kNoId;
    if (destroy) Engine::Destroy(object.Owner());
}

}  // namespace Engine::Net
