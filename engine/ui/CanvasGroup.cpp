/*
 * Limits a group's own alpha and multiplies the enabled groups from an object up to its root.
 */
#include "engine/ui/CanvasGroup.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ComponentRegistry.h"

namespace Engine::UI {

// NaN needs its own case because clamp would pass it through.
void CanvasGroup::SetAlpha(float alpha) { alpha_ = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f); }

float CanvasGroup::EffectiveAlpha(const SceneObject& object) {
    float alpha = 1.0f;
    for (const Transform* at = &object.GetTransform(); at != nullptr; at = at->Parent()) {
        for (const CanvasGroup* group : at->Owner().GetComponents<CanvasGroup>()) {
            // Groups of 0.5 on the object and 0.5 on its parent give 0.25.
            if (group->Enabled()) alpha *= group->Alpha();
        }
    }
    return alpha;
}

void CanvasGroup::RegisterComponentType() {
    ComponentRegistry::Register<CanvasGroup>("CanvasGroup")
        .Field("alpha", [](CanvasGroup& group, const nlohmann::json& value) { group.SetAlpha(value.get<float>()); });
}

}  // namespace Engine::UI
