#pragma once
// Observer condition: an owned object is shown to its owner only; an unowned one to everybody.
//
//     item.AddComponent<Engine::Net::NetworkObserver>().conditions.push_back(std::make_shared<FirstMeetItemCondition>());
#include "engine/net/ObserverCondition.h"

namespace GameCode::Network {

class FirstMeetItemCondition : public Engine::Net::ObserverCondition {
public:
    bool ConditionMet(const Engine::Net::NetworkObject& object, const Engine::Net::NetworkConnection& connection,
                      bool& processed) const override;
    Engine::Net::ObserverConditionType ConditionType() const override { return Engine::Net::ObserverConditionType::Normal; }
};

}  // namespace GameCode::Network
