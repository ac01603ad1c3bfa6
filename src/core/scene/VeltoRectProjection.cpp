#include "src/core/scene/VeltoRectProjection.h"

namespace GameCode::Core {

void VeltoRectProjection::LateUpdate() {
    // A missing rectangle throws, and the frame loop logs it, as a missing reference would.
    Engine::UI::RectTransform& mine = *rectMine;
    const Engine::UI::RectTransform& target = *rectTarget;
    mine.GetTransform().SetLocalScale(target.GetTransform().LocalScale());
    mine.SetSize(target.Size());
    mine.GetTransform().SetPosition(target.GetTransform().Position());
}

}  // namespace GameCode::Core
