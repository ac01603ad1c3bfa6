#pragma once
// A line through a list of points, in world space (or in the object's space when
// useWorldSpace is off).
//
//     auto& line = object.AddComponent<Engine::LineRenderer>();
//     line.SetPositionCount(2);
//     line.SetPosition(0, a);
//     line.SetPosition(1, b);
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace Engine {

class LineRenderer final : public Component {
public:
    bool useWorldSpace = true;
    float startWidth = 0.1f;
    float endWidth = 0.1f;

    int PositionCount() const { return static_cast<int>(positions_.size()); }
    /// New points are at the origin; negative counts throw std::invalid_argument.
    void SetPositionCount(int count);
    /// An index outside [0, PositionCount()) throws std::out_of_range.
    void SetPosition(int index, const glm::vec3& position);
    glm::vec3 GetPosition(int index) const;
    const std::vector<glm::vec3>& Positions() const { return positions_; }

private:
    std::vector<glm::vec3> positions_;
};

}  // namespace Engine
