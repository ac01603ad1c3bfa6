#pragma once
// Shuffles the poses of a set of objects when enabled: positions and rotations move together,
// and either can be left in place. Missing entries take no part.
//
//     shuffle.transforms = {a, b, c};
//     shuffle.randomRotations = false;   // only positions are exchanged
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class VeltoRandomLocations final : public Engine::Component {
public:
    std::vector<Engine::Ref<Engine::Transform>> transforms;
    bool randomPositions = true;
    bool randomRotations = true;

    void OnEnable() override;
};

}  // namespace GameCode::Core
