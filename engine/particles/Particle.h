#pragma once
// One particle of a particle system, in world space. It dies once its age reaches its lifetime.
#include <glm/glm.hpp>

namespace Engine {

struct Particle {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};  ///< world units per second
    float age = 0.0f;          ///< seconds since emission
    float lifetime = 0.0f;     ///< seconds
};

}  // namespace Engine
