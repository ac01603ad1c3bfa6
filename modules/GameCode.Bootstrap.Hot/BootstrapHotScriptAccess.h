#pragma once
// The downloaded entry type: the start-up finds it by name in "GameCode.Bootstrap.Hot" and calls
// its three static methods in turn once every module is loaded.
//
//     co_await BootstrapHotScriptAccess::WarmUpSingletons();        // network manager exists
//     co_await BootstrapHotScriptAccess::WarmUpServerConnection();  // base scene loaded
//     co_await BootstrapHotScriptAccess::MarkServerReady();         // server only
#include "engine/tasks/Task.h"

namespace GameCode::Bootstrap {

class BootstrapHotScriptAccess {
public:
    static constexpr const char* kServerReadyText = "Server ready";
    static constexpr const char* kNoManagerError = "no NetworkManager in the loaded scenes";

    /// Warms the core's services (GameCorePublicAccess::WarmupSingletonsOfThisModule), then
    /// prepares the network manager's templates and the role's rules.
    static Engine::Task<> WarmUpSingletons();
    /// Server: starts listening. Client: connects to the network manager's address.
    static Engine::Task<> WarmUpServerConnection();
    static Engine::Task<> MarkServerReady();
};

}  // namespace GameCode::Bootstrap
