/*
 * Moves the brain's object to the pose computed by the winning virtual camera, then raises the
 * event, so listeners already see the new transform. LateUpdate forwards to ManualUpdate in its
 * own mode and otherwise does nothing.
 */
#include "engine/camerarig/CameraBrain.h"

#include "engine/camerarig/VirtualCamera.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"

namespace Engine {
namespace {

const bool kRegistered = [] {
    ComponentRegistry::Register<CameraBrain>("CameraBrain")
        .Field("manualUpdate", [](CameraBrain& brain, const nlohmann::json& value) {
            // True selects ManualUpdate, false LateUpdate; get<bool> throws on a JSON value that
            // is not a boolean.
            brain.updateMethod = value.get<bool>() ? CameraBrain::UpdateMethod::ManualUpdate
                                                   : CameraBrain::UpdateMethod::LateUpdate;
        });
    return true;
}();

}  // namespace

void CameraBrain::ManualUpdate() {
    // With no winner the transform keeps its last pose.
    if (VirtualCamera* camera = VirtualCamera::Active()) {
        const CameraState state = camera->ComputeState(Time::DeltaTime());
        GetTransform().SetPositionAndRotation(state.position, state.rotation);
    }
    cameraUpdatedEvent.Invoke(*this);
}

void CameraBrain::LateUpdate() {
    if (updateMethod == UpdateMethod::LateUpdate) ManualUpdate();
}

}  // namespace Engine
