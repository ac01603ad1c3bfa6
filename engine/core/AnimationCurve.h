#pragma once
// A curve of keyframes with tangents, evaluated as cubic Hermite pieces between neighbouring
// keys and held flat at the first and last value outside them.
//
//     Engine::AnimationCurve weight = Engine::AnimationCurve::Linear(0, 0, 1, 1);
//     float w = weight.Evaluate(0.25f);                                // 0.25
//     auto curve = Engine::AnimationCurve::FromJson(R"([{"time":0,"value":1}])"_json);
#include <vector>

#include <nlohmann/json.hpp>

namespace Engine {

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    float inTangent = 0.0f;   ///< slope arriving at the key, value per second
    float outTangent = 0.0f;  ///< slope leaving the key
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    /// Keys in any order; they are kept sorted by time. Non-finite numbers throw std::invalid_argument.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    /// A straight line from (timeStart, valueStart) to (timeEnd, valueEnd).
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
    /// [{"time": t, "value": v, "inTangent": a, "outTangent": b}, ...]; tangents default to 0.
    /// Throws std::invalid_argument on another shape.
    static AnimationCurve FromJson(const nlohmann::json& value);

    /// 0 for a curve without keys.
    float Evaluate(float time) const;
    const std::vector<Keyframe>& Keys() const { return keys_; }

private:
    std::vector<Keyframe> keys_;
};

}  // namespace Engine
