/*
 * Evaluates keyframed curves as cubic Hermite pieces. Every curve that has keys passes through the
 * vector constructor, which rejects non-finite numbers and sorts by time. Evaluate relies on that
 * order to hold the end values and to search for the two keys around a time.
 */
#include "engine/core/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Engine {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    for (const Keyframe& k : keys_) {
        if (!std::isfinite(k.time) || !std::isfinite(k.value) || !std::isfinite(k.inTangent) ||
            !std::isfinite(k.outTangent)) {
            throw std::invalid_argument("an animation curve's keys must be finite");
        }
    }
    // Stable, so keys sharing a time keep their given order and form a step: with keys at 0, 1, 1
    // and 2, the curve approaches the first key at 1 but leaves from the second.
    std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    // Equal times would divide by zero below, so one key holding valueStart remains and valueEnd
    // is dropped.
    if (timeStart == timeEnd) return AnimationCurve({{timeStart, valueStart, 0.0f, 0.0f}});
    const float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
    return AnimationCurve({{timeStart, valueStart, slope, slope}, {timeEnd, valueEnd, slope, slope}});
}

AnimationCurve AnimationCurve::FromJson(const nlohmann::json& value) {
    if (!value.is_array()) throw std::invalid_argument("an animation curve is written as a list of keys");
    std::vector<Keyframe> keys;
    for (const nlohmann::json& entry : value) {
        if (!entry.is_object() || !entry.contains("time") || !entry.contains("value")) {
            throw std::invalid_argument("an animation curve key needs \"time\" and \"value\"");
        }
        Keyframe key;
        key.time = entry.at("time").get<float>();
        key.value = entry.at("value").get<float>();
        key.inTangent = entry.value("inTangent", 0.0f);
        key.outTangent = entry.value("outTangent", 0.0f);
        keys.push_back(key);
    }
    return AnimationCurve(std::move(keys));
}

float AnimationCurve::Evaluate(float time) const {
    if (keys_.empty()) return 0.0f;
    if (time <= keys_.front().time) return keys_.front().value;
    if (time >= keys_.back().time) return keys_.back().value;
    const auto next = std::upper_bound(keys_.begin(), keys_.end(), time,
                                       [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& a = *(next - 1);
    const Keyframe& b = *next;
    const float span = b.time - a.time;
    if (span <= 0.0f) return b.value;
    const float s = (time - a.time) / span;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2.0f * s3 - 3.0f * s2 + 1.0f;
    const float h10 = s3 - 2.0f * s2 + s;
    const float h01 = -2.0f * s3 + 3.0f * s2;
    const float h11 = s3 - s2;
    // Tangents are slopes per unit of time while s runs from 0 to 1, hence the factor span.
    // Linear(0, 0, 1, 1) at 0.25 gives 0 + 0.140625 + 0.15625 - 0.046875 = 0.25.
    return h00 * a.value + h10 * span * a.outTangent + h01 * b.value + h11 * span * b.inTangent;
}

}  // namespace Engine
