#include "engine/render/Camera.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"

namespace Engine {
namespace {

std::vector<Camera*>& EnabledCameras() {
    static auto* cameras = new std::vector<Camera*>();
    return *cameras;
}

// Templates and scenes stored as data name the camera by this type name.
const bool kRegistered = [] {
    ComponentRegistry::Register<Camera>("Camera")
        .Field("depth", &Camera::depth)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("isMainCamera", &Camera::isMainCamera);
    return true;
}();

}  // namespace

void Camera::OnEnable() { EnabledCameras().push_back(this); }

void Camera::OnDisable() {
    auto& cameras = EnabledCameras();
    cameras.erase(std::remove(cameras.begin(), cameras.end(), this), cameras.end());
}

std::vector<Camera*> Camera::Rendering() {
    std::vector<Camera*> cameras = EnabledCameras();
    std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    return cameras;
}

Camera* Camera::Main() {
    for (Camera* camera : Rendering()) {
        if (camera->isMainCamera) return camera;
    }
    return nullptr;
}

FrameHook Camera::AddBeforeRenderPass(Pass pass, int order) {
    return FrameLoop::AddHook(
        FramePhase::Render,
        [pass = std::move(pass)] {
            // Snapshot by handle: a pass may disable or destroy a camera.
            std::vector<Ref<Camera>> cameras;
            for (Camera* camera : Rendering()) cameras.emplace_back(camera);
            for (const Ref<Camera>& camera : cameras) {
                if (Camera* live = camera.Get(); live != nullptr && live->IsActiveAndEnabled()) {
                    Guarded([&] { pass(*live); });
                }
            }
        },
        order);
}

}  // namespace Engine
