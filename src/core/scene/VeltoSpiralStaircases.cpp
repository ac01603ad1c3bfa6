/*
 * Derives each step's pose from its list index in this object's frame, then moves it to world
 * space with the root's position and rotation; the root's scale plays no part.
 */
#include "src/core/scene/VeltoSpiralStaircases.h"

#include <algorithm>

#include "engine/core/EulerAngles.h"

namespace GameCode::Core {

void VeltoSpiralStaircases::RefreshStaircases() {
    const std::size_t n = staircases.size();
    const Engine::Transform& root = GetTransform();
    const glm::vec3 rootPosition = root.Position();
    const glm::quat rootRotation = root.Rotation();
    for (std::size_t i = 0; i < n; ++i) {
        Engine::Transform* step = staircases[i].Get();
        // A missing step leaves a gap, since i and n still count it.
        if (step == nullptr) continue;
        const float index = static_cast<float>(i);
        // The guard avoids dividing by n - 1 = 0 for a single step; three steps get t = 0, 0.5 and
        // 1.
        const float t = n < 2 ? 0.0f : std::clamp(index / static_cast<float>(n - 1), 0.0f, 1.0f);
        const glm::vec3 distance = glm::mix(distanceDeltaA, distanceDeltaB, t);
        const glm::vec3 angleStep = glm::mix(anglesDeltaA, anglesDeltaB, t);
        // The blended angle is multiplied by the index, not summed up: blending 30 to 40 over
        // three steps gives 0, 35 and 80 degrees.
        const glm::quat euler = Engine::EulerToQuaternion(angleStep * index + anglesZero);
        const glm::vec3 local = positionZero + heightDelta * index + euler * distance;
        step->SetPositionAndRotation(rootPosition + rootRotation * local, rootRotation * euler * rotationFix);
    }
}

void VeltoSpiralStaircases::InverseStaircases() {
    staircases = std::vector<Engine::Ref<Engine::Transform>>(staircases.rbegin(), staircases.rend());
    RefreshStaircases();
}

}  // namespace GameCode::Core
