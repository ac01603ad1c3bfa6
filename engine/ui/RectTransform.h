#pragma once
// The layout part of a user-interface element: its position relative to its anchors, in canvas
// units. Presenters read it; nothing here lays out children.
//
//     auto& handle = object.AddComponent<Engine::UI::RectTransform>();
//     handle.SetAnchoredPosition({-200.0f, 0.0f});
//     glm::vec2 at = handle.AnchoredPosition();
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace Engine::UI {

class RectTransform : public Component {
public:
    const glm::vec2& AnchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(const glm::vec2& position) { anchoredPosition_ = position; }

    /// Registers "RectTransform" with the field "anchoredPosition" ([x, y]).
    static void RegisterComponentType();

private:
    glm::vec2 anchoredPosition_{0.0f};
};

}  // namespace Engine::UI
