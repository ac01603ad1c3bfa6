#pragma once
// Base of the shapes that physics queries find and triggers report. The query layer that fills
// results from colliders comes with the physics systems.
//
//     auto& box = object.AddComponent<Engine::Collider>();
//     box.isTrigger = true;
#include "engine/core/Component.h"

namespace Engine {

class Collider : public Component {
public:
    bool isTrigger = false;
};

}  // namespace Engine
