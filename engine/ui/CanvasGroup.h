#pragma once
// Fades a whole user-interface subtree: its alpha multiplies into every element below it. At
// alpha 0 the subtree is invisible and presenters skip it.
//
//     auto& group = screen.AddComponent<Engine::UI::CanvasGroup>();
//     group.SetAlpha(1.0f);
//     float effective = Engine::UI::CanvasGroup::EffectiveAlpha(element.Owner());
#include "engine/core/Component.h"

namespace Engine::UI {

class CanvasGroup : public Component {
public:
    float Alpha() const { return alpha_; }
    /// Limited to 0..1.
    void SetAlpha(float alpha);

    /// The product of the alphas of the enabled groups on the object and its ancestors (1 when none).
    static float EffectiveAlpha(const SceneObject& object);

    /// Registers "CanvasGroup" with the field "alpha".
    static void RegisterComponentType();

private:
    float alpha_ = 1.0f;
};

}  // namespace Engine::UI
