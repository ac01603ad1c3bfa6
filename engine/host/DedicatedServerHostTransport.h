#pragma once
// The host transport of the dedicated server, where no host application exists: calls are
// accepted and have no effect, so shared start-up code may send host calls on both roles. A post
// request is answered at once with a failure, so whoever waits for its answer goes on.
//
//     auto receiver = Engine::HostBridge::PostTo("[FJW SDK Manager]");
//     Engine::HostBridge::Install(std::make_shared<Engine::DedicatedServerHostTransport>(receiver));
//     Engine::HostBridge::CallStatic(className, methodName, envelope);   // no effect
//     // a "PostRequest" envelope: "OnPostRequest" {"errNo":-1,"errstr":"...","requestId":...}
#include <string_view>

#include "engine/host/HostTransport.h"

namespace Engine {

class DedicatedServerHostTransport : public HostTransport {
public:
    static constexpr std::string_view kPostRequest = "PostRequest";
    static constexpr std::string_view kPostRequestCallback = "OnPostRequest";
    static constexpr int kNoHostErrNo = -1;
    static constexpr std::string_view kNoHostErrstr = "no host application on the dedicated server";

    /// Without a receiver post requests go unanswered.
    explicit DedicatedServerHostTransport(HostReceiver receiver = {});

    void CallStatic(const std::string& className, const std::string& methodName,
                    const std::string& argument) override;

private:
    HostReceiver receiver_;
};

}  // namespace Engine
