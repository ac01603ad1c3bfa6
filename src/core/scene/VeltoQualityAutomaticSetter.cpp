/*
 * Picks the quality level by a strict comparison, so memory equal to the budget, 3072 against
 * 3072, gives level 2.
 */
#include "src/core/scene/VeltoQualityAutomaticSetter.h"

#include "engine/core/Application.h"

namespace GameCode::Core {

void VeltoQualityAutomaticSetter::Start() {
    const bool low = Engine::Application::SystemMemoryMB() < memoryBudgetForHigh;
    Engine::Application::SetQualityLevel(low ? kLowQualityLevel : kHighQualityLevel);
}

}  // namespace GameCode::Core
