#pragma once
// Holds the camera rig's brain and updates it by hand: CameraBrainTickerFeature's render pass
// calls Tick before each render of a camera, so the camera moves after all of the frame's update
// and late-update work. The ticker that woke last is Instance, until any ticker is destroyed.
//
//     auto& ticker = cameraObject.AddComponent<GameCode::Character::CameraBrainTicker>();
//     ticker.brain = cameraObject.GetComponent<Engine::CameraBrain>();   // set to manual update
//     renderer.AddFeature(std::make_unique<GameCode::Character::CameraBrainTickerFeature>());
#include "engine/camerarig/CameraBrain.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Character {

class CameraBrainTicker : public Engine::Component {
public:
    Engine::Ref<Engine::CameraBrain> brain;

    /// The scene's ticker, or an empty handle.
    static Engine::Ref<CameraBrainTicker> Instance;

    /// One manual update of brain (nothing when it is gone).
    void Tick();

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace GameCode::Character
