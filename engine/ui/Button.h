#pragma once
// A pressable control. A click reaches the onClick subscribers only while the button is active
// and enabled and interactable; its label is a Text on the button's object or below it.
//
//     auto& retry = object.AddComponent<Engine::UI::Button>();
//     retry.onClick.Add([this] { OnRetry(); }, this);
//     retry.Click();                              // what a press does
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace Engine::UI {

class Text;

class Button : public Component {
public:
    Event<> onClick;

    bool Interactable() const { return interactable_; }
    void SetInteractable(bool interactable) { interactable_ = interactable; }
    /// Active and enabled and interactable.
    bool CanBeClicked() const { return IsActiveAndEnabled() && interactable_; }
    /// Invokes onClick when CanBeClicked(); returns whether it did.
    bool Click();
    /// The first Text on this object or below it (inactive ones included), or null.
    Text* Label() const;

    /// Registers "Button" with the field "interactable".
    static void RegisterComponentType();

private:
    bool interactable_ = true;
};

}  // namespace Engine::UI
