#pragma once
// Makes one interface rectangle copy another each frame, after the updates: its local scale,
// its size and its world position.
//
//     projection.rectMine = shadow;
//     projection.rectTarget = original;
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/RectTransform.h"

namespace GameCode::Core {

class VeltoRectProjection final : public Engine::Component {
public:
    Engine::Ref<Engine::UI::RectTransform> rectMine;
    Engine::Ref<Engine::UI::RectTransform> rectTarget;

    void LateUpdate() override;
};

}  // namespace GameCode::Core
