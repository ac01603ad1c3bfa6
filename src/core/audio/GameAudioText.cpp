/*
 * Turns flags and floats into short text for log lines.
 */
#include "src/core/audio/GameAudioText.h"

#include <cmath>
#include <cstdio>

namespace GameCode::Core::GameAudioText {

std::string_view Bool(bool value) { return value ? "True" : "False"; }

std::string Volume(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
    // Trimming zeros stops at the point, so 10.000 becomes 10 and not 1; -0.0001 prints as -0.000,
    // shrinks to -0 and ends as 0.
    std::string out(text);
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (out == "-0") out = "0";
    return out;
}

}  // namespace GameCode::Core::GameAudioText
