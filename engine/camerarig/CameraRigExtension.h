#pragma once
// Base of components that extend a virtual camera. Enabling one attaches it to the virtual camera
// on its object (the rig's own enable work; an override calls it first), and the brain then calls
// its pipeline-stage hook in every update that uses that virtual camera.
//
//     class Shake : public Engine::CameraRigExtension {
//         void PostPipelineStageCallback(Engine::VirtualCamera&, Engine::CameraState& s, float) override {
//             s.position.y += 0.01f;
//         }
//     };
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/camerarig/CameraState.h"

namespace Engine {

class VirtualCamera;

class CameraRigExtension : public Component {
public:
    /// The virtual camera this extension is attached to, or null.
    VirtualCamera* Attached() const { return attached_.Get(); }

    /// May change the proposed pose; called from the brain's update.
    virtual void PostPipelineStageCallback(VirtualCamera& camera, CameraState& state, float deltaTime) = 0;

    void OnEnable() override;
    void OnDisable() override;

private:
    Ref<VirtualCamera> attached_;
};

}  // namespace Engine
