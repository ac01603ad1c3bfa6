#pragma once
// The layout part of a user-interface element: its position relative to its anchors and the size
// of its rectangle, in canvas units. Presenters read it; nothing here lays out children.
//
//     auto& handle = object.AddComponent<Engine::UI::RectTransform>();
//     handle.SetAnchoredPosition({-200.0f, 0.0f});
//     handle.SetSize({64.0f, 64.0f});
//     glm::vec2 at = handle.AnchoredPosition();
#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace Engine::UI {

class RectTransform : public Component {
public:
    static constexpr glm::vec2 kDefaultSize{100.0f, 100.0f};

    const glm::vec2& AnchoredPosition() const { return anchoredPosition_; }
    void SetAnchoredPosition(const glm::vec2& position) { anchoredPosition_ = position; }
    /// Width and height of the rectangle.
    const glm::vec2& Size() const { return size_; }
    void SetSize(const glm::vec2& size) { size_ = size; }

    /// Registers "RectTransform" with the fields "anchoredPosition" and "size" ([x, y] each).
    static void RegisterComponentType();

private:
    glm::vec2 anchoredPosition_{0.0f};
    glm::vec2 size_ = kDefaultSize;
};

}  // namespace Engine::UI
