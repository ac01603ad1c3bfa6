#include "src/core/scene/VeltoRandomLocations.h"

#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Random.h"

namespace GameCode::Core {

void VeltoRandomLocations::OnEnable() {
    // Missing entries own no pose to hand out, so only the live objects take part.
    std::vector<Engine::Transform*> live;
    live.reserve(transforms.size());
    for (const auto& t : transforms) {
        if (Engine::Transform* present = t.Get()) live.push_back(present);
    }
    const int n = static_cast<int>(live.size());
    if (n < 2) return;
    std::vector<std::pair<glm::vec3, glm::quat>> poses;
    poses.reserve(live.size());
    for (const Engine::Transform* t : live) poses.emplace_back(t->Position(), t->Rotation());
    // Each swap draws from the whole range, as laid out scenes expect.
    for (int j = 0; j < n; ++j) std::swap(poses[j], poses[Engine::Random::Range(0, n)]);
    for (int k = 0; k < n; ++k) {
        if (randomPositions) live[k]->SetPosition(poses[k].first);
        if (randomRotations) live[k]->SetRotation(poses[k].second);
    }
}

}  // namespace GameCode::Core
