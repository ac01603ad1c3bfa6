#pragma once
// The way calls leave the game for the host application: a static method with one text argument
// on a named host class. Implementations: the recording transport (unit tests), the simulated host
// (in-process host application), the external host (a host process over a byte stream) and the
// dedicated-server transport (no host at all).
//
//     auto transport = std::make_shared<Engine::RecordingHostTransport>();
//     Engine::HostBridge::Install(transport);
//     Engine::HostBridge::CallStatic("com.example.Bridge", "call", "{}");
#include <functional>
#include <string>

namespace Engine {

/// Receives the host's answers: a host method name and its one text payload. Transports call it
/// from any thread; whoever supplies it hands the pair on to the main thread.
using HostReceiver = std::function<void(const std::string& method, const std::string& payload)>;

class HostTransport {
public:
    virtual ~HostTransport() = default;

    /// Calls a static host method with one text argument. Nothing is returned; a class or method
    /// the host does not offer, or a host that cannot be reached, throws.
    virtual void CallStatic(const std::string& className, const std::string& methodName,
                            const std::string& argument) = 0;
};

}  // namespace Engine
