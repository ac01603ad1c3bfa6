/*
 * Makes position and size loadable from JSON through ReadVector2, which throws on anything but two
 * numbers, so a malformed value stops before the setter runs.
 */
#include "engine/ui/RectTransform.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/UIFieldReaders.h"

namespace Engine::UI {

void RectTransform::RegisterComponentType() {
    ComponentRegistry::Register<RectTransform>("RectTransform")
        .Field("anchoredPosition", [](RectTransform& rect, const nlohmann::json& value) {
            rect.SetAnchoredPosition(ReadVector2(value));
        })
        .Field("size", [](RectTransform& rect, const nlohmann::json& value) { rect.SetSize(ReadVector2(value)); });
}

}  // namespace Engine::UI
