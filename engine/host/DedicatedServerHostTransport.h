#pragma once
// The host transport of the dedicated server, where no host application exists: every call is
// accepted and has no effect, so shared start-up code may send host calls on both roles.
//
//     Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>());
//     Engine::HostBridge::CallStatic(className, methodName, envelope);   // does nothing
#include "engine/host/HostTransport.h"

namespace Engine {

class DedicatedServerHostTransport : public HostTransport {
public:
    void CallStatic(const std::string& className, const std::string& methodName,
                    const std::string& argument) override;
};

}  // namespace Engine
