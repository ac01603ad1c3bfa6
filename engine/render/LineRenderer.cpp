/*
 * Keeps a line's points in one vector whose size is the position count, so the count has to be set
 * before points can be written.
 */
#include "engine/render/LineRenderer.h"

#include <stdexcept>

namespace Engine {

void LineRenderer::SetPositionCount(int count) {
    if (count < 0) throw std::invalid_argument("a line's position count must be >= 0");
    // Existing points keep their values when the line grows; going from 3 points to 1 keeps only
    // point 0.
    positions_.resize(static_cast<std::size_t>(count), glm::vec3(0.0f));
}

void LineRenderer::SetPosition(int index, const glm::vec3& position) {
    if (index < 0 || index >= PositionCount()) throw std::out_of_range("LineRenderer::SetPosition: index outside the line");
    positions_[static_cast<std::size_t>(index)] = position;
}

glm::vec3 LineRenderer::GetPosition(int index) const {
    if (index < 0 || index >= PositionCount()) throw std::out_of_range("LineRenderer::GetPosition: index outside the line");
    return positions_[static_cast<std::size_t>(index)];
}

}  // namespace Engine
