#pragma once
// A path through knots in the object's local space: a uniform Catmull-Rom curve through every
// knot, evaluated by a normalised parameter t in [0, 1] (0 the first knot, 1 the last), in
// world space through the object's transform.
//
//     auto& path = object.AddComponent<Engine::SplineContainer>();
//     path.SetKnots({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}});
//     Engine::SplineContainer::Sample s = path.Evaluate(0.5f);   // position, tangent, up
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Component.h"

namespace Engine {

class SplineContainer final : public Component {
public:
    struct Knot {
        glm::vec3 position{0.0f};
        glm::vec3 up{0.0f, 1.0f, 0.0f};
    };
    /// World-space point: tangent is the derivative by t (its length grows with the path's);
    /// up is the knots' up vectors blended, unit length.
    struct Sample {
        glm::vec3 position{0.0f};
        glm::vec3 tangent{0.0f, 0.0f, 1.0f};
        glm::vec3 up{0.0f, 1.0f, 0.0f};
    };

    void SetKnots(std::vector<Knot> knots);
    /// Knots with +Y as up.
    void SetKnots(const std::vector<glm::vec3>& positions);
    const std::vector<Knot>& Knots() const { return knots_; }

    /// t is clamped to [0, 1]. Without knots the sample sits at the object; with one, at it.
    Sample Evaluate(float t) const;
    glm::vec3 EvaluatePosition(float t) const { return Evaluate(t).position; }

private:
    Sample EvaluateLocal(float t) const;

    std::vector<Knot> knots_;
};


}  // namespace Engine
