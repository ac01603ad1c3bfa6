/*
 * Compares the object's owning connection with the observer under test; an invalid owner
 * connection counts as no owner, so the condition then passes for whichever connection asks.
 */
#include "src/network_internal_access/FirstMeetItemCondition.h"

#include "engine/net/NetworkObject.h"

namespace GameCode::Network {

bool FirstMeetItemCondition::ConditionMet(const Engine::Net::NetworkObject& object,
                                          const Engine::Net::NetworkConnection& connection, bool& processed) const {
    processed = true;
    const Engine::Net::NetworkConnection owner = object.OwnerConnection();
    return !owner.IsValid() || owner == connection;
}

}  // namespace GameCode::Network
