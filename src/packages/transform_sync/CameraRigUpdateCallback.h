#pragma once
// Camera-rig extension that tells the interface follower the camera has moved: in its late
// update (after ordinary components) it raises OnCameraUpdated. While any is alive, the
// follower updates only from this event, not from its own late tick.
//
//     auto& rig = shot.Owner().AddComponent<CameraRigUpdateCallback>();   // on the virtual camera
//     Engine::Subscription s = CameraRigUpdateCallback::OnCameraUpdated.Subscribe([] { ... });
#include "engine/camerarig/CameraRigExtension.h"
#include "engine/core/Event.h"

namespace VorirUvazu::TransformSync {

class CameraRigUpdateCallback : public Engine::CameraRigExtension {
public:
    static constexpr int kExecutionOrder = 201;

    static Engine::Event<> OnCameraUpdated;
    /// Enabled instances.
    static int aliveCount;
    static bool AnyAlive() { return aliveCount > 0; }

    int ExecutionOrder() const override { return kExecutionOrder; }
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void PostPipelineStageCallback(Engine::VirtualCamera& camera, Engine::CameraState& state, float deltaTime) override;
};

}  // namespace VorirUvazu::TransformSync
