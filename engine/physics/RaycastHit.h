#pragma once
// One result of a ray or sweep query: where, which surface normal, how far, and what was hit.
#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/physics/Collider.h"

namespace Engine {

struct RaycastHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
    float distance = 0.0f;
    Ref<Collider> collider;  ///< empty for no hit
};

}  // namespace Engine
