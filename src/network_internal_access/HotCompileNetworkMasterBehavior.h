#pragma once
// Base of the downloaded code's player behaviour for command traffic. A client queues commands
// and flushes them to the server in one owner-only call (call 0), or in several in order when
// they fill more than a packet; the server hands each to HandleNetworkActionCommand in order and
// stops the rest of that call's list at the first failure. The server answers one
// client (call 1), every observer but the owner (call 2), or one client while ending its wait for
// a blocking answer (call 3).
//
//     struct Jump {                               // a command record: plain data, at most 48 bytes
//         float height;
//         std::uint16_t GetCommandType() const { return 12; }
//     };
//     class Hero : public HotCompileNetworkMasterBehavior {
//         void HandleNetworkActionCommand(bool asServer, std::uint16_t type, NetworkCommandDataPack& pack,
//                                         Engine::NativeArray<std::uint8_t> extra, bool& isSuccess) override { ... }
//         ...
//     };
//     hero.ExecuteActionLocallyAndPendingForSend(Jump{2.5f});   // client: runs it here, queues it
//     hero.FlushPendingActionQueue();                            // once a frame
//     hero.WriteBackServerResponseToClient(Landed{...});         // server: answers the owner
//
// A record whose IsOrRequireBlockingResponse() is true makes the client wait for a blocking answer
// when it is queued (no other command is queued meanwhile unless forced); on the server the same
// record is that answer, sent with call 3, which ends the wait before the answer is handled.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "engine/net/NetworkBehaviour.h"
#include "engine/net/PacketCodec.h"
#include "engine/net/RemoteCall.h"
#include "engine/net/Transport.h"
#include "src/network_internal_access/NetworkCommand.h"
#include "src/network_internal_access/NetworkCommandSerialization.h"

namespace GameCode::Network {

/// A command record of the downloaded code: plain data of at most 48 bytes (its bytes are the
/// payload) with INetworkCommand's members, called directly. IsOrRequireBlockingResponse and
/// GetExternalByteData may be left out (false, and no extra bytes).
template <typename T>
concept NetworkCommandRecord =
    std::is_trivially_copyable_v<T> && sizeof(T) <= NetworkCommandDataPack::kBytes && requires(const T& command) {
        { command.GetCommandType() } -> std::convertible_to<std::uint16_t>;
    };

class HotCompileNetworkMasterBehavior : public Engine::Net::NetworkBehaviour {
public:
    /// True while the client waits for a blocking answer.
    bool LockNetworkCommandGeneration() const { return clientWaitingForBlockingResponse; }
    /// Ends the wait for a blocking answer (nothing when not waiting).
    void ReleaseNetworkLock();
    /// On a copy whose server side is not initialised: sends every queued command with call 0
    /// (in as many calls as a packet's size needs, in order) and empties the queue, also when the
    /// send is refused (then the commands are lost and the networking layer logs why). A command the writer would refuse makes the whole flush
    /// refused with an error line. On a host's copy nothing is sent and the queue stays.
    void FlushPendingActionQueue();

    /// Client: runs the command here (HandleNetworkActionCommand with asServer false) and queues
    /// it for the next flush. False, with nothing run or queued, while a blocking answer is awaited
    /// (unless forceIgnoreLock), on a copy that cannot send (not the owner's, client side not
    /// started, or a host's), or for a command the writer would refuse (logged); false, with
    /// nothing queued, when the handler clears isSuccess. A queued blocking record starts the
    /// wait and calls OnClientSentSomethingRequireServerResponse.
    template <NetworkCommandRecord T>
    bool ExecuteActionLocallyAndPendingForSend(T networkCommand, bool forceIgnoreLock = false) {
        return ExecuteAndQueue(ToNetworkCommand(networkCommand), IsBlocking(networkCommand), forceIgnoreLock);
    }
    /// Server: answers the owner's client (unless excludeOwner), and with notifyOtherPlayersAsWell
    /// every other observing client too; with executeOnServerAlso the server handles it first. A
    /// blocking record goes to the owner with call 3, any other with call 1.
    template <NetworkCommandRecord T>
    void WriteBackServerResponseToClient(T networkCommand, bool notifyOtherPlayersAsWell = false,
                                         bool executeOnServerAlso = false, bool excludeOwner = false) {
        WriteBack(ToNetworkCommand(networkCommand), IsBlocking(networkCommand), notifyOtherPlayersAsWell,
                  executeOnServerAlso, excludeOwner);
    }
    /// Server: answers one client (call 3 for a blocking record, call 1 otherwise).
    template <NetworkCommandRecord T>
    void WriteBackServerResponseToClient(T networkCommand, const Engine::Net::NetworkConnection& connection,
                                         bool executeOnServerAlso = false) {
        WriteBackTo(ToNetworkCommand(networkCommand), IsBlocking(networkCommand), connection, executeOnServerAlso);
    }

    /// The queue; empty (no queue) until the client side started.
    std::optional<std::vector<NetworkCommand>>& PendingCommands() { return pendingCommands; }
    /// Bytes of commands one flush call carries at most: what a packet holds besides the call's
    /// own headers and the list's count. A longer queue goes in several calls, in order.
    static constexpr std::size_t kCommandBytesPerCall =
        Engine::Net::kMaxPacketBytes - Engine::Net::kMessageHeaderBytes - 6 /* call header */ - 4 /* list count */;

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

    template <NetworkCommandRecord T>
    static NetworkCommand ToNetworkCommand(const T& record) {
        NetworkCommand command;
        command.actionType = static_cast<std::uint16_t>(record.GetCommandType());
        command.allValues = NetworkCommandDataPack::From(record);
        if constexpr (requires { record.GetExternalByteData(); }) command.externalByteDataForOneFrame = record.GetExternalByteData();
        return command;
    }
    template <NetworkCommandRecord T>
    static bool IsBlocking(const T& record) {
        if constexpr (requires { record.IsOrRequireBlockingResponse(); }) {
            return static_cast<bool>(record.IsOrRequireBlockingResponse());
        } else {
            return false;
        }
    }
    bool ExecuteAndQueue(NetworkCommand command, bool blocking, bool forceIgnoreLock);
    void WriteBack(const NetworkCommand& command, bool blocking, bool notifyOthers, bool executeOnServer, bool excludeOwner);
    void WriteBackTo(const NetworkCommand& command, bool blocking, const Engine::Net::NetworkConnection& connection,
                     bool executeOnServer);
    void HandleOnServer(NetworkCommand command);
    /// One client's answer: call 3 for a blocking record, which ends its wait; call 1 otherwise.
    void Answer(const Engine::Net::NetworkConnection& connection, const NetworkCommand& command, bool blocking);
    /// Sends the queue with as many calls as it needs; false when a send was refused.
    bool SendQueue(const std::vector<NetworkCommand>& queue);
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
