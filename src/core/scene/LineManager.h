#pragma once
// Draws a line between two objects: two points when it starts, moved to the objects' world
// positions every frame.
//
//     manager.line = &line;
//     manager.pos1 = playerA;
//     manager.pos2 = playerB;
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/render/LineRenderer.h"

namespace GameCode::Core {

class LineManager final : public Engine::Component {
public:
    static constexpr int kPointCount = 2;

    Engine::Ref<Engine::LineRenderer> line;
    Engine::Ref<Engine::Transform> pos1;
    Engine::Ref<Engine::Transform> pos2;

    void Start() override;
    void Update() override;
};

}  // namespace GameCode::Core
