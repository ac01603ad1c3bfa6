/*
 * Checks the quality level chosen by comparing the machine's memory with a budget.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/core/Application.h"
#include "engine/core/SceneObject.h"
#include "src/core/scene/VeltoQualityAutomaticSetter.h"
#include "tests/support/EngineFixture.h"

namespace GameCode::Core {
namespace {

class VeltoQualityAutomaticSetterTest : public Engine::Testing::EngineFixture {};

TEST_F(VeltoQualityAutomaticSetterTest, BelowTheBudgetIsLowOtherwiseHigh) {
    const int memory = Engine::Application::SystemMemoryMB();
    ASSERT_GT(memory, 0);
    struct Row {
        const char* name;
        int budget;
        int level;
    };
    // The rows derive from the real memory, so the boundary is exact on any machine: with 8000, a
    // budget of 8000 gives level 2 and 8001 gives level 1.
    for (const Row& row : {Row{"no budget", 0, 2}, Row{"exactly the memory", memory, 2},
                           Row{"one more than the memory", memory + 1, 1}, Row{"huge", INT_MAX, 1}}) {
        SCOPED_TRACE(row.name);
        // Level 0 is no row's answer, so a component that did nothing would fail.
        Engine::Application::SetQualityLevel(0);
        Engine::SceneObject::Create("quality").AddComponent<VeltoQualityAutomaticSetter>().memoryBudgetForHigh = row.budget;
        StepFrames(1);
        EXPECT_EQ(Engine::Application::QualityLevel(), row.level);
    }
}

}  // namespace
}  // namespace GameCode::Core
