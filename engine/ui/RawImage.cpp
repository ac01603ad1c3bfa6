/*
 * Gives a raw image its rectangle on demand: the RectTransform found on the owner, or a new one
 * added at the first request.
 */
#include "engine/ui/RawImage.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/RectTransform.h"

namespace Engine::UI {

RectTransform& RawImage::GetRectTransform() const {
    if (RectTransform* rect = GetComponent<RectTransform>()) return *rect;
    return Owner().AddComponent<RectTransform>();
}

void RawImage::RegisterComponentType() { ComponentRegistry::Register<RawImage>("RawImage"); }

}  // namespace Engine::UI
