#pragma once
// Base of the downloaded code's player behaviour for command traffic. A client queues commands
// and flushes them to the server in one owner-only call (call 0); the server hands each to
// HandleNetworkActionCommand in order and stops at the first failure. The server answers one
// client (call 1), every observer but the owner (call 2), or one client while ending its wait for
// a blocking answer (call 3).
//
//     class Hero : public HotCompileNetworkMasterBehavior {
//         void HandleNetworkActionCommand(bool asServer, std::uint16_t type, NetworkCommandDataPack& pack,
//                                         Engine::NativeArray<std::uint8_t> extra, bool& isSuccess) override { ... }
//         ...
//     };
//     hero.PendingCommands()->push_back(jump);   // client
//     hero.FlushPendingActionQueue();             // once a frame
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/net/NetworkBehaviour.h"
#include "engine/net/RemoteCall.h"
#include "src/network_internal_access/NetworkCommand.h"
#include "src/network_internal_access/NetworkCommandSerialization.h"

namespace GameCode::Network {

class HotCompileNetworkMasterBehavior : public Engine::Net::NetworkBehaviour {
public:
    /// True while the client waits for a blocking answer.
    bool LockNetworkCommandGeneration() const { return clientWaitingForBlockingResponse; }
    /// Ends the wait for a blocking answer (nothing when not waiting).
    void ReleaseNetworkLock();
    /// On a copy whose server side is not initialised: sends every queued command with call 0
    /// and empties the queue, also when the send is refused (then the commands are lost and the
    /// networking layer logs why). A command the writer would refuse makes the whole flush
    /// refused with an error line. On a host's copy nothing is sent and the queue stays.
    void FlushPendingActionQueue();

    /// The queue; empty (no queue) until the client side started.
    std::optional<std::vector<NetworkCommand>>& PendingCommands() { return pendingCommands; }
    /// For the downloaded send operations, which set the wait for a blocking answer.
    void SetClientWaitingForBlockingResponse(bool waiting) { clientWaitingForBlockingResponse = waiting; }

    void OnStartClient() override;
    void OnStopClient() override;

protected:
    HotCompileNetworkMasterBehavior() = default;

    /// Server, after a flushed list was dispatched.
    virtual void OnFlushActionQueueOnServer() {}
    /// Runs one command. On the server a false isSuccess stops the rest of the list.
    virtual void HandleNetworkActionCommand(bool asServer, std::uint16_t commandType, NetworkCommandDataPack& commands,
                                            Engine::NativeArray<std::uint8_t> extraData, bool& isSuccess) = 0;
    virtual void OnClientSentSomethingRequireServerResponse() = 0;
    /// The client's wait ended: false for an answer or ReleaseNetworkLock, true when its client
    /// side stops.
    virtual void OnClientReceivedServerResponseBreakLocks(bool breakAll) = 0;

    void DispatchOnServer(const std::vector<NetworkCommand>& commands);
    void HandleOnClient(const NetworkCommand& command);
    void ReleaseAnswer(const NetworkCommand& command);

    std::optional<std::vector<NetworkCommand>> pendingCommands;
    bool clientWaitingForBlockingResponse = false;

public:
    Engine::Net::ServerCall<std::vector<NetworkCommand>> RpcFlushActionQueue{  // call 0
        this, [this](const std::vector<NetworkCommand>& commands, const Engine::Net::NetworkConnection&) {
            DispatchOnServer(commands);
        }};
    Engine::Net::TargetCall<NetworkCommand> RpcServerResponseToClient{  // call 1
        this, [this](const NetworkCommand& command) { HandleOnClient(command); }};
    Engine::Net::ObserversCall<NetworkCommand> RpcServerNotifyResponseToAllClient{  // call 2
        this, [this](const NetworkCommand& command) { HandleOnClient(command); }, {.excludeOwner = true}};
    Engine::Net::TargetCall<NetworkCommand> RpcServerResponseToClientAndReleaseBlock{  // call 3
        this, [this](const NetworkCommand& command) { ReleaseAnswer(command); }};
};

}  // namespace GameCode::Network
