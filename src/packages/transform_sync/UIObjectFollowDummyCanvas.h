#pragma once
// Names the canvas whose pixel size the interface follower projects to, when it has none.
//
//     auto& dummy = hud.AddComponent<UIObjectFollowDummyCanvas>();
//     dummy.thisCanvas = hud.GetComponent<Engine::Canvas>();
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/Canvas.h"

namespace VorirUvazu::TransformSync {

class UIObjectFollowDummyCanvas : public Engine::Component {
public:
    Engine::Ref<Engine::Canvas> thisCanvas;

    /// The dummy that woke last, until it is destroyed; or null.
    static UIObjectFollowDummyCanvas* DirectInstance();

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace VorirUvazu::TransformSync
