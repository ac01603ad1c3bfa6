#pragma once
// An axis-aligned box given by its centre and half sizes, as renderers keep their bounds.
//
//     Engine::BoundingBox box{{0, 1, 0}, {0.5f, 1, 0.5f}};   // 1 x 2 x 1, standing on the origin
#include <glm/glm.hpp>

namespace Engine {

struct BoundingBox {
    glm::vec3 center{0.0f};
    glm::vec3 extents{0.0f};  ///< half the size along each axis

    bool operator==(const BoundingBox&) const = default;
};

}  // namespace Engine
