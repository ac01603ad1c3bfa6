#pragma once
// The camera rig's controlling component, placed on the camera's object: each update it moves
// its object to the pose of the active virtual camera and raises cameraUpdatedEvent. It updates
// itself in its late update, or only when ManualUpdate is called.
//
//     auto& brain = cameraObject.AddComponent<Engine::CameraBrain>();
//     brain.updateMethod = Engine::CameraBrain::UpdateMethod::ManualUpdate;
//     brain.ManualUpdate();                       // from a render pass, say
#include <cstdint>

#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace Engine {

class CameraBrain : public Component {
public:
    enum class UpdateMethod : std::uint8_t { LateUpdate, ManualUpdate };

    UpdateMethod updateMethod = UpdateMethod::LateUpdate;
    /// Raised after every update, whether or not a virtual camera was live.
    Event<CameraBrain&> cameraUpdatedEvent;

    /// One update now, with the frame's delta time.
    void ManualUpdate();

    void LateUpdate() override;
};

}  // namespace Engine
