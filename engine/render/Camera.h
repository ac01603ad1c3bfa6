#pragma once
// A camera component. Every enabled camera on an active object renders each frame, in ascending
// depth; before it does, the before-render passes run for it (in the frame loop's render phase).
// A perspective camera looking along its transform's forward (+Z); its matrices are glm,
// column-major, with the view space looking down -Z, so clip w is -z of the view-space point.
//
//     auto& camera = object.AddComponent<Engine::Camera>();
//     glm::mat4 viewProjection = camera.ProjectionMatrix() * camera.WorldToCameraMatrix();
//     Engine::FrameHook pass = Engine::Camera::AddBeforeRenderPass([](Engine::Camera& c) { Tick(c); });
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/FrameLoop.h"

namespace Engine {

class Camera : public Component {
public:
    using Pass = std::function<void(Camera&)>;

    float depth = 0.0f;
    /// Vertical field of view, in degrees.
    float fieldOfView = 60.0f;
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    /// The size of the target the camera renders to, in pixels.
    int pixelWidth = 1920;
    int pixelHeight = 1080;
    /// Dynamic resolution: the fraction of the target's pixels actually rendered (0 to 1].
    float renderScale = 1.0f;

    /// The enabled camera with the lowest depth on an object tagged as the main camera, or null.
    static Camera* Main();
    /// Enabled cameras on active objects, by ascending depth.
    static std::vector<Camera*> Rendering();
    /// Runs pass for each rendering camera before it renders, every frame, while the hook lives.
    [[nodiscard]] static FrameHook AddBeforeRenderPass(Pass pass, int order = 0);

    bool isMainCamera = false;

    /// Width and height actually rendered: the pixel size times renderScale, at least 1.
    int ScaledPixelWidth() const;
    int ScaledPixelHeight() const;
    /// Width over height of the pixel size.
    float Aspect() const;

    /// Perspective projection to clip space (x, y, z in -w..w inside the frustum, w = -z_view).
    glm::mat4 ProjectionMatrix() const;
    /// From world space to the camera's view space (right-handed, looking down -Z). Built from
    /// the transform's world position and rotation; its scale is ignored.
    glm::mat4 WorldToCameraMatrix() const;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace Engine
