/*
 * Keeps one shared list of enabled cameras, derives their matrices and render sizes, and runs
 * passes for each camera in the render phase. OnEnable and OnDisable maintain the list; Rendering
 * returns a copy sorted by depth, from which both Main and the pass hook work. No lock guards the
 * list.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/World.h"

namespace Engine {
namespace {

// Built on first use, so static initialisation order does not matter, and never destroyed, so a
// camera disabled during shutdown still finds it.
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
        .Field("isMainCamera", &Camera::isMainCamera)
        .Field("pixelWidth", &Camera::pixelWidth)
        .Field("pixelHeight", &Camera::pixelHeight)
        .Field("renderScale", &Camera::renderScale);
    return true;
}();

// Rounds down but never below one pixel: 1080 at 0.5 gives 540, while 1 at 0.5 floors to 0 and
// becomes 1.
int Scaled(int pixels, float scale) {
    const float scaled = std::floor(static_cast<float>(pixels) * scale);
    return scaled >= 1.0f ? static_cast<int>(scaled) : 1;
}

}  // namespace

int Camera::ScaledPixelWidth() const { return Scaled(pixelWidth, renderScale); }

int Camera::ScaledPixelHeight() const { return Scaled(pixelHeight, renderScale); }

float Camera::Aspect() const {
    // A target without height gets a square aspect instead of a division by zero.
    return pixelHeight > 0 ? static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight) : 1.0f;
}

glm::mat4 Camera::ProjectionMatrix() const {
    return glm::perspectiveRH_NO(glm::radians(fieldOfView), Aspect(), nearClipPlane, farClipPlane);
}

glm::mat4 Camera::WorldToCameraMatrix() const {
    const Transform& transform = GetTransform();
    // The engine's forward is +Z, the view space's is -Z: flip z after the inverse pose.
    const glm::mat4 inversePose =
        glm::mat4_cast(glm::conjugate(transform.Rotation())) * glm::translate(glm::mat4(1.0f), -transform.Position());
    // A point 5 units ahead has z = 5 after the inverse pose and -5 after the flip. The conjugate
    // above inverts the rotation only for a unit quaternion.
    return glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, -1.0f)) * inversePose;
}

void Camera::OnEnable() { EnabledCameras().push_back(this); }

void Camera::OnDisable() {
    auto& cameras = EnabledCameras();
    cameras.erase(std::remove(cameras.begin(), cameras.end(), this), cameras.end());
}

std::vector<Camera*> Camera::Rendering() {
    std::vector<Camera*> cameras = EnabledCameras();
    // The stable sort keeps cameras of equal depth in the order they were enabled, which also
    // settles ties in Main.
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
