/*
 * Carries commands between the client that owns an object and the server. ExecuteAndQueue runs a
 * command locally and queues it, FlushPendingActionQueue sends the queue in calls of limited size,
 * and DispatchOnServer runs a received batch in order. Answers go out through WriteBack or
 * WriteBackTo. A blocking command sets clientWaitingForBlockingResponse, which turns away further
 * commands, unless they ignore the lock, until ReleaseNetworkLock or a client stop clears it.
 */
#include "src/network_internal_access/HotCompileNetworkMasterBehavior.h"

#include <fmt/format.h>

#include "engine/core/Log.h"

namespace GameCode::Network {

void HotCompileNetworkMasterBehavior::ReleaseNetworkLock() {
    if (!clientWaitingForBlockingResponse) return;
    // Cleared ahead of the callback, so a blocking command queued from inside it takes the lock
    // again and keeps it.
    clientWaitingForBlockingResponse = false;
    OnClientReceivedServerResponseBreakLocks(false);
}

void HotCompileNetworkMasterBehavior::FlushPendingActionQueue() {
    if (IsServerInitialized() || !pendingCommands || pendingCommands->empty()) return;
    bool writable = true;
    // The queue is judged as a whole: one unwritable command among five keeps all five from being
    // sent.
    for (const NetworkCommand& command : *pendingCommands) writable = writable && NetworkCommandSerialization::IsWritable(command);
    if (writable) {
        SendQueue(*pendingCommands);
    } else {
        Engine::Log::Error(fmt::format("[Net] Command queue of object {} not sent: a command's payload count or extra "
                                       "byte length is out of range.", ObjectId()));
    }
    // The commands own their extra bytes: clearing frees them.
    pendingCommands->clear();
}

bool HotCompileNetworkMasterBehavior::SendQueue(const std::vector<NetworkCommand>& queue) {
    std::size_t total = 0;
    for (const NetworkCommand& command : queue) total += NetworkCommandSerialization::EncodedBytes(command);
    if (total <= kCommandBytesPerCall) return RpcFlushActionQueue.Send(queue);
    // One call must fit in a packet; every command does on its own.
    std::vector<NetworkCommand> part;
    std::size_t bytes = 0;
    for (const NetworkCommand& command : queue) {
        const std::size_t size = NetworkCommandSerialization::EncodedBytes(command);
        // Closes the current part when the next command would overflow it, keeping the order. Were
        // the limit 1000, sizes 600, 300 and 200 would go out as 600 + 300, then 200. The test for
        // an empty part keeps an empty call from being sent ahead of a large first command.
        if (!part.empty() && bytes + size > kCommandBytesPerCall) {
            if (!RpcFlushActionQueue.Send(part)) return false;
            part.clear();
            bytes = 0;
        }
        part.push_back(command);
        bytes += size;
    }
    return RpcFlushActionQueue.Send(part);
}

// Returns true only if the command ran locally with success and was queued. forceIgnoreLock
// bypasses the wait for a blocking answer, but not the conditions in maySend: a started queue, an
// initialized client that owns the object, and no server on this side.
bool HotCompileNetworkMasterBehavior::ExecuteAndQueue(NetworkCommand command, bool blocking, bool forceIgnoreLock) {
    auto maySend = [this] { return pendingCommands && IsClientInitialized() && IsOwner() && !IsServerInitialized(); };
    if ((clientWaitingForBlockingResponse && !forceIgnoreLock) || !maySend()) return false;
    if (!NetworkCommandSerialization::IsWritable(command)) {
        Engine::Log::Error(fmt::format("[Net] Command of type {} on object {} not queued: its payload count or extra "
                                       "byte length is out of range.", command.actionType, ObjectId()));
        return false;
    }
    // The server gets the command as the caller made it, whatever the local run does to its pack.
    NetworkCommandDataPack pack = command.allValues;
    bool isSuccess = true;
    HandleNetworkActionCommand(false, command.actionType, pack, command.externalByteDataForOneFrame, isSuccess);
    // The handler may have stopped this client.
    if (!isSuccess || !maySend()) return false;
    // Queued before the callback below, so a flush made there includes this command.
    pendingCommands->push_back(std::move(command));
    if (blocking) {
        clientWaitingForBlockingResponse = true;
        OnClientSentSomethingRequireServerResponse();
    }
    return true;
}

// Takes the command by value, so what the handler does to the value pack does not show in the
// answer that WriteBack or WriteBackTo sends afterwards.
void HotCompileNetworkMasterBehavior::HandleOnServer(NetworkCommand command) {
    bool isSuccess = true;
    HandleNetworkActionCommand(true, command.actionType, command.allValues, command.externalByteDataForOneFrame,
                               isSuccess);
}

void HotCompileNetworkMasterBehavior::WriteBack(const NetworkCommand& command, bool blocking, bool notifyOthers,
                                                bool executeOnServer, bool excludeOwner) {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return;
    }
    if (executeOnServer) HandleOnServer(command);
    // Looked up after the server run, since the handler may have changed the owner. The blocking
    // flag affects only the answer to this connection, not the notification to the others.
    const Engine::Net::NetworkConnection owner = OwnerConnection();
    if (!excludeOwner && owner.IsValid()) Answer(owner, command, blocking);
    if (notifyOthers) RpcServerNotifyResponseToAllClient.Send(command);
}

void HotCompileNetworkMasterBehavior::WriteBackTo(const NetworkCommand& command, bool blocking,
                                                  const Engine::Net::NetworkConnection& connection, bool executeOnServer) {
    if (!IsServerInitialized()) {
        LogServerNotActive();
        return;
    }
    if (executeOnServer) HandleOnServer(command);
    Answer(connection, command, blocking);
}

void HotCompileNetworkMasterBehavior::Answer(const Engine::Net::NetworkConnection& connection,
                                             const NetworkCommand& command, bool blocking) {
    (blocking ? RpcServerResponseToClientAndReleaseBlock : RpcServerResponseToClient).Send(connection, command);
}

void HotCompileNetworkMasterBehavior::DispatchOnServer(const std::vector<NetworkCommand>& received) {
    // The handler needs commands it can modify, and the received list is const.
    std::vector<NetworkCommand> commands = received;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        NetworkCommand& command = commands[i];
        bool isSuccess = true;
        HandleNetworkActionCommand(true, command.actionType, command.allValues, command.externalByteDataForOneFrame,
                                   isSuccess);
        command.DisposeExternalBytes();
        // A failed command ends the batch while the server is still initialized: if the second of
        // four fails, the third and fourth only have their bytes freed. OnFlushActionQueueOnServer
        // still runs once.
        if (!isSuccess && IsServerInitialized()) {
            for (std::size_t rest = i + 1; rest < commands.size(); ++rest) commands[rest].DisposeExternalBytes();
            break;
        }
    }
    OnFlushActionQueueOnServer();
}

void HotCompileNetworkMasterBehavior::HandleOnClient(const NetworkCommand& received) {
    NetworkCommand command = received;
    bool isSuccess = true;
    HandleNetworkActionCommand(false, command.actionType, command.allValues, command.externalByteDataForOneFrame,
                               isSuccess);
    command.DisposeExternalBytes();
}

void HotCompileNetworkMasterBehavior::ReleaseAnswer(const NetworkCommand& command) {
    // The lock goes first, so the handler can queue a follow-up command without forcing its way
    // past it.
    ReleaseNetworkLock();
    HandleOnClient(command);
}

void HotCompileNetworkMasterBehavior::OnStartClient() {
    NetworkBehaviour::OnStartClient();
    // Until this first start there is no queue, and ExecuteAndQueue refuses every command. A later
    // start reuses the queue but drops what it held.
    if (!pendingCommands) pendingCommands.emplace();
    pendingCommands->clear();
}

void HotCompileNetworkMasterBehavior::OnStopClient() {
    NetworkBehaviour::OnStopClient();
    if (pendingCommands) pendingCommands->clear();
    clientWaitingForBlockingResponse = false;
    // Called with true on every stop, even when no lock was held, whereas ReleaseNetworkLock
    // passes false and calls it only for a lock that was.
    OnClientReceivedServerResponseBreakLocks(true);
}

}  // namespace GameCode::Network
