#pragma once
// The process's one route to the host application: the transport installed at start-up. Without
// one, a call fails as a missing host would.
//
//     Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>());
//     Engine::HostBridge::CallStatic(className, methodName, argument);
//     Engine::HostBridge::Install(nullptr);   // back to "no host"
//     auto host = std::make_shared<Engine::SimulatedHost>(options, Engine::HostBridge::PostTo("[Receiver]"));
#include <memory>
#include <string>

#include "engine/host/HostTransport.h"

namespace Engine {

class HostBridge {
public:
    /// Replaces the installed transport; null removes it. Main thread.
    static void Install(std::shared_ptr<HostTransport> transport);
    static std::shared_ptr<HostTransport> Installed();

    /// Hands the call to the installed transport; throws InvalidOperation when there is none.
    static void CallStatic(const std::string& className, const std::string& methodName,
                           const std::string& argument);

    /// A receiver that posts each host message to the named scene object, delivered on the main
    /// thread at the start of the next frame.
    static HostReceiver PostTo(std::string objectName);
};

}  // namespace Engine
