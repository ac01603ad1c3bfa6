#pragma once
// A camera component. Every enabled camera on an active object renders each frame, in ascending
// depth; before it does, the before-render passes run for it (in the frame loop's render phase).
//
//     auto& camera = object.AddComponent<Engine::Camera>();
//     Engine::FrameHook pass = Engine::Camera::AddBeforeRenderPass([](Engine::Camera& c) { Tick(c); });
#include <functional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/FrameLoop.h"

namespace Engine {

class Camera : public Component {
public:
    using Pass = std::function<void(Camera&)>;

    float depth = 0.0f;
    float fieldOfView = 60.0f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;

    /// The enabled camera with the lowest depth on an object tagged as the main camera, or null.
    static Camera* Main();
    /// Enabled cameras on active objects, by ascending depth.
    static std::vector<Camera*> Rendering();
    /// Runs pass for each rendering camera before it renders, every frame, while the hook lives.
    [[nodiscard]] static FrameHook AddBeforeRenderPass(Pass pass, int order = 0);

    bool isMainCamera = false;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace Engine
