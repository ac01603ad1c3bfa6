#pragma once
// Marks its object, when it wakes, to survive scene loads.
//
//     object.AddComponent<GameCode::Core::VeltoDontDestroyTag>();   // survives from now on
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace GameCode::Core {

class VeltoDontDestroyTag final : public Engine::Component {
public:
    void Awake() override { Owner().DontDestroyOnLoad(); }
};

}  // namespace GameCode::Core
