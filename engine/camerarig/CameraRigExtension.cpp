/*
 * Registers the extension with the virtual camera found on its object at enable, and removes it
 * from that remembered one at disable.
 */
#include "engine/camerarig/CameraRigExtension.h"

#include "engine/camerarig/VirtualCamera.h"
#include "engine/core/SceneObject.h"

namespace Engine {

void CameraRigExtension::OnEnable() {
    if (VirtualCamera* camera = GetComponent<VirtualCamera>()) {
        camera->AddExtension(*this);
        attached_ = camera;
    }
}

void CameraRigExtension::OnDisable() {
    if (VirtualCamera* camera = attached_.Get()) camera->RemoveExtension(*this);
    attached_.Reset();
}

}  // namespace Engine
