#pragma once
// A host transport that only records the calls it is given, for unit tests of the calling side.
//
//     auto recording = std::make_shared<Engine::RecordingHostTransport>();
//     Engine::HostBridge::Install(recording);
//     RunTheThing();
//     EXPECT_EQ(recording->Arguments(), (std::vector<std::string>{"{...}"}));
#include <string>
#include <vector>

#include "engine/host/HostTransport.h"

namespace Engine {

class RecordingHostTransport : public HostTransport {
public:
    struct Call {
        std::string className;
        std::string methodName;
        std::string argument;
        bool operator==(const Call&) const = default;
    };

    void CallStatic(const std::string& className, const std::string& methodName,
                    const std::string& argument) override;

    const std::vector<Call>& Calls() const { return calls_; }
    /// The argument of every call, in order.
    std::vector<std::string> Arguments() const;
    void Clear() { calls_.clear(); }

private:
    std::vector<Call> calls_;
};

}  // namespace Engine
