#pragma once
// Chooses the quality level from the device's memory when it starts: level 1 below the budget,
// level 2 otherwise (so a budget of 0 gives every device level 2).
//
//     setter.memoryBudgetForHigh = 3072;   // megabytes
#include <cstdint>

#include "engine/core/Component.h"

namespace GameCode::Core {

class VeltoQualityAutomaticSetter final : public Engine::Component {
public:
    static constexpr int kLowQualityLevel = 1;
    static constexpr int kHighQualityLevel = 2;

    std::int32_t memoryBudgetForHigh = 0;  ///< megabytes

    void Start() override;
};

}  // namespace GameCode::Core
