#pragma once
// Tells renderers' objects when they come into and go out of every camera's view: each frame,
// after the before-render passes, a renderer that is active and enabled and whose bounds reach
// into the view of at least one rendering camera is visible. On a change, every component of its
// object gets OnBecameVisible or OnBecameInvisible. A renderer disabled while visible turns
// invisible; a destroyed one is forgotten.
//
//     struct Blink : Engine::Component {
//         void OnBecameVisible() override { ... }
//     };
#include "engine/render/BoundingBox.h"

namespace Engine {

class Camera;
class Renderer;

class RendererVisibility {
public:
    /// Whether the box reaches into the camera's view (a sphere around the box against the frustum
    /// of the camera's field of view, clip planes and aspect).
    static bool InView(const Camera& camera, const BoundingBox& worldBounds);
    /// The box visibility tests use: a skinned renderer's bounds, else a point at the object.
    static BoundingBox WorldBoundsOf(const Renderer& renderer);
    /// Whether the renderer counted as visible in the last frame.
    static bool IsVisible(const Renderer& renderer);
};

}  // namespace Engine
