#pragma once
// Base of every component that takes part in networking. It sits on a networked object's scene
// object (or below it); its synchronised variables and remote calls are members that register
// themselves in declaration order (SyncVar.h, RemoteCall.h).
//
//     class Lamp : public Engine::Net::NetworkBehaviour {
//     public:
//         SyncVar<bool> lit{this, false};                                                   // #0
//         ServerCall<> toggle{this, [this](const NetworkConnection&) { lit = !lit.Value(); }};  // call 0
//         void OnStartClient() override { lit.OnChange.Add([](bool, bool now, bool) { ... }, this); }
//         void OnStopClient() override { lit.OnChange.Remove(this); }
//     };
//
// Side flags: *Started is about this process's server or client; *Initialized is about this object
// on that side (between OnStart* and OnStop*). On a host both sides run in one process and every
// callback runs once per side.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/net/NetworkConnection.h"

namespace Engine::Net {

class NetworkManager;
class NetworkObject;
class RemoteCallBase;
class SyncBase;

class NetworkBehaviour : public Component {
public:
    /// The standard warnings of a refused operation; {0} is the object id.
    static constexpr std::string_view kServerNotActiveWarning =
        "[Net] Cannot complete action because the server is not active for object {0}: it is not spawned on the "
        "server, has been despawned, or the server has stopped.";
    static constexpr std::string_view kClientNotActiveWarning =
        "[Net] Cannot complete action because the client is not active for object {0}: it is not spawned on "
        "this client, has been despawned, or the client has stopped.";
    static constexpr std::string_view kNotOwnerWarning =
        "[Net] Cannot complete action because this client is not the owner of object {0}.";

    /// This process's server is running (on this object's manager).
    bool IsServerStarted() const;
    /// This object is spawned on the server side.
    bool IsServerInitialized() const;
    /// This process's client is connected and welcomed.
    bool IsClientStarted() const;
    /// This object is spawned on this client.
    bool IsClientInitialized() const;
    /// This client's connection owns the object (client side).
    bool IsOwner() const;
    /// Server and client started in this process.
    bool IsHost() const;
    /// The owner as the server sees it when the object is spawned there, else as this client sees it
    /// (Owner() is the scene object, as for every component).
    NetworkConnection OwnerConnection() const;
    /// This process's client connection (invalid without a client).
    NetworkConnection LocalConnection() const;
    std::int32_t ObjectId() const;
    /// The networked object this behaviour belongs to; null before it was set up.
    NetworkObject* GetNetworkObject() const { return object_; }
    NetworkManager* Manager() const;
    /// Position among the object's behaviours (wire identifier).
    std::uint8_t BehaviourIndex() const { return index_; }

    virtual void OnStartServer() {}
    virtual void OnStopServer() {}
    virtual void OnStartClient() {}
    virtual void OnStopClient() {}
    /// After the owner changed on the server / on this client; the argument is the previous owner.
    virtual void OnOwnershipServer(const NetworkConnection& /*previous*/) {}
    virtual void OnOwnershipClient(const NetworkConnection& /*previous*/) {}

    const std::vector<SyncBase*>& SyncMembers() const { return syncs_; }
    const std::vector<RemoteCallBase*>& RemoteCalls() const { return calls_; }

    /// Logs the standard warning (kServerNotActiveWarning, ...) for this object.
    void LogServerNotActive() const;
    void LogClientNotActive() const;
    void LogNotOwner() const;

protected:
    NetworkBehaviour() = default;

private:
    friend class NetworkManager;
    friend class NetworkObject;
    friend class SyncBase;
    friend class RemoteCallBase;

    NetworkObject* object_ = nullptr;
    std::uint8_t index_ = 0;
    std::vector<SyncBase*> syncs_;
    std::vector<RemoteCallBase*> calls_;
};

}  // namespace Engine::Net
