#include "src/core/scene/LineManager.h"

namespace GameCode::Core {

void LineManager::Start() { line->SetPositionCount(kPointCount); }

// A missing end or line throws, and the frame loop logs it, as a missing reference would.
void LineManager::Update() {
    line->SetPosition(0, pos1->Position());
    line->SetPosition(1, pos2->Position());
}

}  // namespace GameCode::Core
