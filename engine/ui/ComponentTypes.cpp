/*
 * Calls each user-interface type's own registration in turn; a new component type needs its call
 * added here before this function makes it available to stored templates and scenes.
 */
#include "engine/ui/ComponentTypes.h"

#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/FilterEffect.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

namespace Engine::UI {

void RegisterComponentTypes() {
    RectTransform::RegisterComponentType();
    Image::RegisterComponentType();
    Text::RegisterComponentType();
    CanvasGroup::RegisterComponentType();
    Button::RegisterComponentType();
    RawImage::RegisterComponentType();
    FilterEffect::RegisterComponentType();
}

}  // namespace Engine::UI
