#pragma once
// The pose a virtual camera proposes for the camera in one brain update; extensions may change
// it before the brain applies it.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace Engine {

struct CameraState {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace Engine
