/*
 * Knots come in from code or from stored data, and both paths end in the SetKnots overload that
 * rejects values that are not finite. Sampling picks the piece of the curve that holds t,
 * evaluates position, derivative and blended up vector in local space, then carries each into
 * world space by its own rule.
 */
#include "engine/spline/SplineContainer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/ComponentRegistry.h"

namespace Engine {
namespace {

glm::vec3 ReadVector3(const nlohmann::json& value) {
    // Integers are accepted as well as floats; a wrong length or a non-number throws before
    // anything is converted.
    if (!value.is_array() || value.size() != 3 || !value[0].is_number() || !value[1].is_number() ||
        !value[2].is_number()) {
        throw std::invalid_argument("a 3-vector is written [x, y, z]");
    }
    return {value[0].get<float>(), value[1].get<float>(), value[2].get<float>()};
}

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void SplineContainer::SetKnots(std::vector<Knot> knots) {
    // The whole list is checked before the assignment, so a throw leaves the old knots in place.
    for (const Knot& k : knots) {
        if (!IsFinite(k.position) || !IsFinite(k.up)) throw std::invalid_argument("a spline's knots must be finite");
    }
    knots_ = std::move(knots);
}

void SplineContainer::SetKnots(const std::vector<glm::vec3>& positions) {
    std::vector<Knot> knots;
    knots.reserve(positions.size());
    for (const glm::vec3& p : positions) knots.push_back({p, {0.0f, 1.0f, 0.0f}});
    SetKnots(std::move(knots));
}

SplineContainer::Sample SplineContainer::EvaluateLocal(float t) const {
    Sample s;
    if (knots_.empty()) return s;
    // One knot has no piece to follow: the tangent keeps its default of +Z, and Evaluate
    // normalises the up vector.
    if (knots_.size() == 1) {
        s.position = knots_[0].position;
        s.up = knots_[0].up;
        return s;
    }
    const int segments = static_cast<int>(knots_.size()) - 1;
    const float scaled = std::clamp(t, 0.0f, 1.0f) * static_cast<float>(segments);
    // With 3 knots there are 2 segments: t = 0.75 scales to 1.5, giving i = 1 and u = 0.5. At t =
    // 1 the scaled value is 2, and the min keeps i at 1 with u = 1, so knots_[i + 1] stays in
    // range and the last knot is hit exactly.
    const int i = std::min(static_cast<int>(scaled), segments - 1);
    const float u = scaled - static_cast<float>(i);
    // Catmull-Rom with the end knots mirrored, so the ends have a tangent along the first and last piece.
    const glm::vec3 p1 = knots_[i].position;
    const glm::vec3 p2 = knots_[i + 1].position;
    // With p1 = 0 and p2 = 10 the mirrored p0 is -10, so the start tangent is 0.5 * (10 + 10) =
    // 10, which is p2 - p1. Two knots alone give a straight line.
    const glm::vec3 p0 = i > 0 ? knots_[i - 1].position : 2.0f * p1 - p2;
    const glm::vec3 p3 = i + 2 <= segments ? knots_[i + 2].position : 2.0f * p2 - p1;
    const float u2 = u * u;
    const float u3 = u2 * u;
    s.position = 0.5f * ((2.0f * p1) + (-p0 + p2) * u + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * u2 +
                         (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * u3);
    const glm::vec3 du = 0.5f * ((-p0 + p2) + 2.0f * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * u +
                                 3.0f * (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * u2);
    // The derivative above is by u, which runs through 0 to 1 once per segment; the chain rule
    // makes it one by t.
    s.tangent = du * static_cast<float>(segments);
    const glm::vec3 up = glm::mix(knots_[i].up, knots_[i + 1].up, u);
    // Opposite up vectors cancel halfway between their knots, and normalising a zero vector would
    // give NaN.
    s.up = glm::length(up) > 0.0f ? glm::normalize(up) : glm::vec3(0.0f, 1.0f, 0.0f);
    return s;
}

SplineContainer::Sample SplineContainer::Evaluate(float t) const {
    const Sample local = EvaluateLocal(t);
    const Transform& transform = GetTransform();
    Sample world;
    world.position = transform.TransformPoint(local.position);
    // Dropping the translation leaves rotation and scale, so the tangent stays the derivative of
    // the world position, length included.
    const glm::mat3 linear(transform.LocalToWorldMatrix());
    world.tangent = linear * local.tangent;
    const glm::vec3 up = transform.TransformDirection(local.up);
    world.up = glm::length(up) > 0.0f ? glm::normalize(up) : glm::vec3(0.0f, 1.0f, 0.0f);
    return world;
}

namespace {

// Templates and scenes stored as data name the type by this name.
const bool kRegistered = [] {
    ComponentRegistry::Register<SplineContainer>("SplineContainer")
        .Field("knots", [](SplineContainer& c, const nlohmann::json& v) {
            if (!v.is_array()) throw std::invalid_argument("a spline's knots are a list");
            // Filled apart from the component, so a bad entry throws without touching its current
            // knots.
            std::vector<SplineContainer::Knot> knots;
            for (const nlohmann::json& entry : v) {
                SplineContainer::Knot knot;
                // An entry is either an object with a required position and an optional up, or a
                // bare [x, y, z] that keeps the default up.
                if (entry.is_object()) {
                    knot.position = ReadVector3(entry.at("position"));
                    if (entry.contains("up")) knot.up = ReadVector3(entry.at("up"));
                } else {
                    knot.position = ReadVector3(entry);
                }
                knots.push_back(knot);
            }
            c.SetKnots(std::move(knots));
        });
    return true;
}();

}  // namespace

}  // namespace Engine
