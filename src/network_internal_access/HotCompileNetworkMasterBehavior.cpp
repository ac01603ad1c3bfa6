/*
 * Moves queued commands from a client to the server and answers back, with both directions ending
 * in HandleNetworkActionCommand. FlushPendingActionQueue sends the list that DispatchOnServer
 * receives; answers arrive through HandleOnClient or ReleaseAnswer. OnStartClient creates the
 * queue, and ReleaseNetworkLock and OnStopClient end a wait and report it.
 */
#include "src/network_internal_access/HotCompileNetworkMasterBehavior.h"

#include <fmt/format.h>

#include "engine/core/Log.h"

namespace GameCode::Network {

void HotCompileNetworkMasterBehavior::ReleaseNetworkLock() {
    if (!clientWaitingForBlockingResponse) return;
    // Cleared before the callback, so a new wait that the callback starts is not undone here.
    clientWaitingForBlockingResponse = false;
    OnClientReceivedServerResponseBreakLocks(false);
}

void HotCompileNetworkMasterBehavior::FlushPendingActionQueue() {
    if (IsServerInitialized() || !pendingCommands || pendingCommands->empty()) return;
    bool writable = true;
    // The whole list is tested first because Write throws on such a command: one bad entry among
    // five holds back all five.
    for (const NetworkCommand& command : *pendingCommands) writable = writable && NetworkCommandSerialization::IsWritable(command);
    if (writable) {
        RpcFlushActionQueue.Send(*pendingCommands);
    } else {
        Engine::Log::Error(fmt::format("[Net] Command queue of object {} not sent: a command's payload count or extra "
                                       "byte length is out of range.", ObjectId()));
    }
    // The commands own their extra bytes: clearing frees them.
    pendingCommands->clear();
}

void HotCompileNetworkMasterBehavior::DispatchOnServer(const std::vector<NetworkCommand>& received) {
    // The handler takes the payload by mutable reference, so it works on a copy of the const list.
    std::vector<NetworkCommand> commands = received;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        NetworkCommand& command = commands[i];
        bool isSuccess = true;
        HandleNetworkActionCommand(true, command.actionType, command.allValues, command.externalByteDataForOneFrame,
                                   isSuccess);
        command.DisposeExternalBytes();
        if (!isSuccess && IsServerInitialized()) {
            // The commands after the failed one are never handled, so their extra bytes are freed
            // here: if command 1 of 4 fails, 2 and 3 are disposed.
            for (std::size_t rest = i + 1; rest < commands.size(); ++rest) commands[rest].DisposeExternalBytes();
            break;
        }
    }
    // Also reached after an early stop.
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
    ReleaseNetworkLock();
    HandleOnClient(command);
}

void HotCompileNetworkMasterBehavior::OnStartClient() {
    NetworkBehaviour::OnStartClient();
    if (!pendingCommands) pendingCommands.emplace();
    pendingCommands->clear();
}

void HotCompileNetworkMasterBehavior::OnStopClient() {
    NetworkBehaviour::OnStopClient();
    if (pendingCommands) pendingCommands->clear();
    clientWaitingForBlockingResponse = false;
    // Called even when nothing was waiting, unlike in ReleaseNetworkLock.
    OnClientReceivedServerResponseBreakLocks(true);
}

}  // namespace GameCode::Network
