#pragma once
// A linear RGBA colour, each channel a float (1 is full intensity).
//
//     Engine::Color red{1, 0, 0, 1};
//     material.SetColor("_Tint", red);
#include <glm/vec4.hpp>

namespace Engine {

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    glm::vec4 ToVector() const { return {r, g, b, a}; }
    static Color FromVector(const glm::vec4& v) { return {v.x, v.y, v.z, v.w}; }
    bool operator==(const Color&) const = default;
};

}  // namespace Engine
