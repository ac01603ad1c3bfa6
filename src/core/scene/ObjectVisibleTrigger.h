#pragma once
// Relays its object's renderer coming into (true) and going out of (false) every camera's view.
//
//     trigger.onMeshBecameVisible.Add([](bool seen) { animate = seen; }, this);
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace GameCode::Core {

class ObjectVisibleTrigger final : public Engine::Component {
public:
    Engine::Event<bool> onMeshBecameVisible;

    void OnBecameVisible() override { onMeshBecameVisible.Invoke(true); }
    void OnBecameInvisible() override { onMeshBecameVisible.Invoke(false); }
};

}  // namespace GameCode::Core
