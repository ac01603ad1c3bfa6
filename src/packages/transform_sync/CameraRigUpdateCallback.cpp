/*
 * Counts enabled instances and raises one shared static event from each instance's late update, so
 * listeners need no reference to a particular rig.
 */
#include "src/packages/transform_sync/CameraRigUpdateCallback.h"

#include "engine/core/ComponentRegistry.h"

namespace VorirUvazu::TransformSync {
namespace {

const bool kRegistered = [] {
    Engine::ComponentRegistry::Register<CameraRigUpdateCallback>("CameraRigUpdateCallback");
    return true;
}();

}  // namespace

Engine::Event<> CameraRigUpdateCallback::OnCameraUpdated;
int CameraRigUpdateCallback::aliveCount = 0;

void CameraRigUpdateCallback::OnEnable() {
    CameraRigExtension::OnEnable();
    // Paired with the decrement in OnDisable; an unmatched call would leave AnyAlive wrong for the
    // whole process.
    ++aliveCount;
}

void CameraRigUpdateCallback::OnDisable() {
    CameraRigExtension::OnDisable();
    --aliveCount;
}

void CameraRigUpdateCallback::LateUpdate() {
    if (!OnCameraUpdated.Empty()) OnCameraUpdated.Invoke();
}

// Does nothing per pipeline stage, since the event comes from LateUpdate.
void CameraRigUpdateCallback::PostPipelineStageCallback(Engine::VirtualCamera& /*camera*/,
                                                        Engine::CameraState& /*state*/, float /*deltaTime*/) {}

}  // namespace VorirUvazu::TransformSync
