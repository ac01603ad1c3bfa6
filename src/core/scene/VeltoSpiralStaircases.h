#pragma once
// Lays out the steps of a spiral staircase around this object: step i rises by heightDelta·i,
// turns by an angle step blended from anglesDeltaA to anglesDeltaB, and sits at a radius blended
// from distanceDeltaA to distanceDeltaB. A layout operation run while a scene is built.
//
//     stairs.staircases = {step0, step1, step2};
//     stairs.RefreshStaircases();   // radius 10, 9, 8; angles 0, 30, 60 about y; heights 0, 1, 2
#include <optional>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/AnimationCurve.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace GameCode::Core {

class VeltoSpiralStaircases final : public Engine::Component {
public:
    glm::vec3 positionZero{0.0f};
    glm::vec3 anglesZero{0.0f};  ///< Euler degrees
    glm::vec3 heightDelta{0.0f, 1.0f, 0.0f};
    glm::vec3 distanceDeltaA{10.0f, 0.0f, 0.0f};
    glm::vec3 distanceDeltaB{8.0f, 0.0f, 0.0f};
    std::optional<Engine::AnimationCurve> distanceCurve;  ///< not read by the layout
    glm::vec3 anglesDeltaA{0.0f, 30.0f, 0.0f};  ///< degrees
    glm::vec3 anglesDeltaB{0.0f, 30.0f, 0.0f};
    glm::quat rotationFix{1.0f, 0.0f, 0.0f, 0.0f};
    std::optional<Engine::AnimationCurve> anglesCurve;  ///< not read by the layout
    std::vector<Engine::Ref<Engine::Transform>> staircases;  ///< bottom first

    void RefreshStaircases();
    /// Reverses the order of staircases and lays them out again.
    void InverseStaircases();
};

}  // namespace GameCode::Core
