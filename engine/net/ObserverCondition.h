#pragma once
// A rule for which connections observe (are sent, and keep) an object. An object's
// NetworkObserver lists its conditions; a connection observes it when it finished loading its start
// scenes and every condition is met. Normal conditions are evaluated again when the object is
// spawned, when a connection finishes loading its start scenes, and when the object's ownership
// changes; timed ones also at every send tick.
//
//     class OwnerOnly : public ObserverCondition {
//         bool ConditionMet(const NetworkObject& object, const NetworkConnection& connection,
//                           bool& processed) const override {
//             processed = true;
//             return !object.OwnerConnection().IsValid() || object.OwnerConnection() == connection;
//         }
//     };
#include <cstdint>

namespace Engine::Net {

class NetworkObject;
class NetworkConnection;

enum class ObserverConditionType : std::uint8_t {
    Normal,  ///< evaluated again when something changes
    Timed,   ///< also evaluated at every send tick
};

class ObserverCondition {
public:
    virtual ~ObserverCondition() = default;
    /// Whether the connection may observe the object. Set processed to false to leave the
    /// connection's current state as it is.
    virtual bool ConditionMet(const NetworkObject& object, const NetworkConnection& connection,
                              bool& processed) const = 0;
    virtual ObserverConditionType ConditionType() const { return ObserverConditionType::Normal; }
};

}  // namespace Engine::Net
