#pragma once
// Registers every user-interface component type with the component registry, so that object
// templates and scenes stored as data can hold them.
//
//     Engine::UI::RegisterComponentTypes();   // once, before loading data that names them
//     // {"type": "Image", "fields": {"type": "filled", "fillAmount": 0}}

namespace Engine::UI {

/// "RectTransform", "Image", "Text", "CanvasGroup", "Button", "RawImage" and "FilterEffect".
void RegisterComponentTypes();

}  // namespace Engine::UI
