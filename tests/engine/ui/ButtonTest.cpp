/*
 * Clicks a button in several states and checks that the result of Click and the number of
 * subscriber calls agree.
 */
#include "engine/ui/Button.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/SceneObject.h"
#include "tests/support/EngineFixture.h"

namespace Engine::UI {
namespace {

class ButtonTest : public Engine::Testing::EngineFixture {};

TEST_F(ButtonTest, ClickReachesSubscribersOnlyWhenTheButtonCanBeClicked) {
    struct Case {
        const char* name;
        bool parentActive;
        bool enabled;
        bool interactable;
        bool clicked;
    };
    const Case cases[] = {
        {"Clickable", true, true, true, true},
        {"ParentInactive", false, true, true, false},
        {"ComponentDisabled", true, false, true, false},
        {"NotInteractable", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The button sits on a child, so an inactive parent has to block the click although the
        // button's own object was never switched off.
        SceneObject& parent = SceneObject::Create("Dialog");
        SceneObject& object = SceneObject::Create("Retry", &parent.GetTransform());
        auto& button = object.AddComponent<Button>();
        int clicks = 0;
        // Declared after clicks, so it is destroyed first and the captured reference stays valid
        // for as long as the subscription lives.
        Subscription subscription = button.onClick.Subscribe([&] { ++clicks; });
        parent.SetActive(c.parentActive);
        button.SetEnabled(c.enabled);
        button.SetInteractable(c.interactable);

        EXPECT_EQ(button.Click(), c.clicked);
        EXPECT_EQ(clicks, c.clicked ? 1 : 0);
        Destroy(parent);
        StepFrames(1);
    }
}

}  // namespace
}  // namespace Engine::UI
