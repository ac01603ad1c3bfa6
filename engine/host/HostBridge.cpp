/*
 * Holds one transport slot for the process and forwards host calls through it. Install fills,
 * replaces or empties the slot, and PostTo builds the receiver that carries answers the other way,
 * into Messages. The slot has no lock, so a call must not overlap with Install on another thread.
 */
#include "engine/host/HostBridge.h"

#include <utility>

#include "engine/core/Errors.h"
#include "engine/core/Messages.h"

namespace Engine {
namespace {

// Built on first use, so the slot is ready even for code that runs during static initialisation.
std::shared_ptr<HostTransport>& Current() {
    static std::shared_ptr<HostTransport> transport;
    return transport;
}

}  // namespace

void HostBridge::Install(std::shared_ptr<HostTransport> transport) { Current() = std::move(transport); }

std::shared_ptr<HostTransport> HostBridge::Installed() { return Current(); }

void HostBridge::CallStatic(const std::string& className, const std::string& methodName,
                            const std::string& argument) {
    // Held by value so that a transport replaced during the call lives until the call returns.
    std::shared_ptr<HostTransport> transport = Current();
    if (!transport) throw InvalidOperation("no host transport is installed");
    transport->CallStatic(className, methodName, argument);
}

HostReceiver HostBridge::PostTo(std::string objectName) {
    return [objectName = std::move(objectName)](const std::string& method, const std::string& payload) {
        Messages::Post(objectName, method, payload);
    };
}

}  // namespace Engine
