#pragma once
// A screen-space canvas: the root of interface elements, whose world units are pixels from the
// screen's bottom-left corner. It keeps its own transform at the world origin, unrotated and
// unscaled, so a screen point is a valid world position for anything below it.
//
//     auto& canvas = Engine::SceneObject::Create("HUD").AddComponent<Engine::Canvas>();
//     canvas.pixelWidth = 1080; canvas.pixelHeight = 2340;
//     element.GetTransform().SetParent(&canvas.GetTransform());
#include "engine/core/Component.h"

namespace Engine {

class Canvas : public Component {
public:
    struct Rect {
        float x = 0.0f;
        float y = 0.0f;
        float width = 0.0f;
        float height = 0.0f;
    };

    /// The size of the screen area the canvas covers, in pixels.
    float pixelWidth = 1920.0f;
    float pixelHeight = 1080.0f;

    /// The covered area, from the bottom-left corner.
    Rect PixelRect() const { return {0.0f, 0.0f, pixelWidth, pixelHeight}; }

    void Awake() override { PinToOrigin(); }
    void OnEnable() override { PinToOrigin(); }

private:
    void PinToOrigin();
};

}  // namespace Engine
