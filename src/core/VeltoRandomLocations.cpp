#include "src/core/VeltoRandomLocations.h"

#include <utility>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/Random.h"

namespace GameCode::Core {

void VeltoRandomLocations::OnEnable() {
    const int n = static_cast<int>(transforms.size());
    if (n < 2) return;
    std::vector<std::pair<glm::vec3, glm::quat>> poses;
    poses.reserve(transforms.size());
    // A missing entry keeps a neutral pose in the shuffle, so the others still line up by index.
    for (const auto& t : transforms) {
        poses.emplace_back(t ? t->Position() : glm::vec3(0.0f), t ? t->Rotation() : glm::quat(1, 0, 0, 0));
    }
    // Each swap draws from the whole range, as laid out scenes expect.
    for (int j = 0; j < n; ++j) std::swap(poses[j], poses[Engine::Random::Range(0, n)]);
    for (int k = 0; k < n; ++k) {
        Engine::Transform* t = transforms[k].Get();
        if (t == nullptr) continue;
        if (randomPositions) t->SetPosition(poses[k].first);
        if (randomRotations) t->SetRotation(poses[k].second);
    }
}

}  // namespace GameCode::Core
