/*
 * Delivers a click to the subscribers only when the button can take one, finds its label in the
 * object's subtree, and lets stored data set whether it is interactable.
 */
#include "engine/ui/Button.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/Text.h"

namespace Engine::UI {

bool Button::Click() {
    if (!CanBeClicked()) return false;
    onClick.Invoke();
    return true;
}

Text* Button::Label() const { return Owner().GetComponentInChildren<Text>(true); }

void Button::RegisterComponentType() {
    ComponentRegistry::Register<Button>("Button")
        .Field("interactable", [](Button& button, const nlohmann::json& value) {
            button.SetInteractable(value.get<bool>());
        });
}

}  // namespace Engine::UI
