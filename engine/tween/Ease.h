#pragma once
// Easing functions of the tween layer: each maps the elapsed fraction 0..1 to the value fraction.
//
//     tween->SetEase(Engine::Ease::Linear);
#include <cstdint>

namespace Engine {

enum class Ease : std::uint8_t {
    Linear,
    InQuad,
    OutQuad,  ///< the default of every new tween: fast start, gentle arrival
    InOutQuad,
};

inline constexpr Ease kDefaultEase = Ease::OutQuad;

/// fraction in [0, 1] eased.
float Evaluate(Ease ease, float fraction);

}  // namespace Engine
