#pragma once
// A place the camera can be: the brain puts its camera at the pose of the live virtual camera
// with the highest priority (the most recently enabled one among equals), after that virtual
// camera's extensions have had their say.
//
//     auto& shot = Engine::SceneObject::Create("Shot").AddComponent<Engine::VirtualCamera>();
//     shot.priority = 10;
//     shot.Owner().AddComponent<MyExtension>();   // after the virtual camera: it attaches on enable
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/camerarig/CameraState.h"

namespace Engine {

class CameraRigExtension;

class VirtualCamera : public Component {
public:
    int priority = 10;

    /// The enabled virtual camera that wins, or null.
    static VirtualCamera* Active();

    /// This virtual camera's pose with its live extensions applied, in attachment order.
    CameraState ComputeState(float deltaTime);

    void AddExtension(CameraRigExtension& extension);
    void RemoveExtension(CameraRigExtension& extension);

    void OnEnable() override;
    void OnDisable() override;

private:
    std::vector<Ref<CameraRigExtension>> extensions_;
};

}  // namespace Engine
