/*
 * Keeps a process-wide list of enabled virtual cameras, filled and emptied by OnEnable and
 * OnDisable, from which Active picks the winner. ComputeState starts from the camera's own
 * transform and passes one state through its extensions in turn, so each sees the changes made by
 * those before it.
 */
#include "engine/camerarig/VirtualCamera.h"

#include <algorithm>

#include "engine/camerarig/CameraRigExtension.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/World.h"

namespace Engine {
namespace {

// In enable order, so that among equal priorities the last one enabled wins.
std::vector<VirtualCamera*>& EnabledCameras() {
    // Allocated once and not freed, so a camera disabled during static destruction still finds a
    // valid list.
    static auto* cameras = new std::vector<VirtualCamera*>();
    return *cameras;
}

const bool kRegistered = [] {
    ComponentRegistry::Register<VirtualCamera>("VirtualCamera").Field("priority", &VirtualCamera::priority);
    return true;
}();

}  // namespace

VirtualCamera* VirtualCamera::Active() {
    VirtualCamera* best = nullptr;
    for (VirtualCamera* camera : EnabledCameras()) {
        // The >= lets a later equal replace an earlier one: priorities 10, 20, 20 in enable order
        // yield the third camera.
        if (best == nullptr || camera->priority >= best->priority) best = camera;
    }
    return best;
}

CameraState VirtualCamera::ComputeState(float deltaTime) {
    CameraState state{GetTransform().Position(), GetTransform().Rotation()};
    // Over a copy: an extension may disable itself or another one.
    const std::vector<Ref<CameraRigExtension>> extensions = extensions_;
    for (const Ref<CameraRigExtension>& handle : extensions) {
        CameraRigExtension* extension = handle.Get();
        // Tested right before the call, because an extension run earlier in this loop may have
        // disabled this one.
        if (extension == nullptr || !extension->IsActiveAndEnabled()) continue;
        Guarded([&] { extension->PostPipelineStageCallback(*this, state, deltaTime); });
    }
    return state;
}

void VirtualCamera::AddExtension(CameraRigExtension& extension) {
    // Adding an attached extension again keeps its place and avoids a second callback per update.
    if (std::find(extensions_.begin(), extensions_.end(), Ref<CameraRigExtension>(extension)) == extensions_.end()) {
        extensions_.emplace_back(extension);
    }
}

void VirtualCamera::RemoveExtension(CameraRigExtension& extension) {
    std::erase(extensions_, Ref<CameraRigExtension>(extension));
}

void VirtualCamera::OnEnable() { EnabledCameras().push_back(this); }

void VirtualCamera::OnDisable() { std::erase(EnabledCameras(), this); }

}  // namespace Engine
