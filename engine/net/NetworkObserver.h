#pragma once
// Lists the observer conditions of the networked object on the same scene object. Conditions are
// shared data (one condition may serve many objects).
//
//     object.AddComponent<NetworkObserver>().conditions.push_back(std::make_shared<OwnerOnly>());
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/net/ObserverCondition.h"

namespace Engine::Net {

class NetworkObserver final : public Component {
public:
    std::vector<std::shared_ptr<const ObserverCondition>> conditions;
};

}  // namespace Engine::Net
