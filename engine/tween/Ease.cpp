/*
 * Computes each easing curve as a polynomial of the fraction.
 */
#include "engine/tween/Ease.h"

namespace Engine {

float Evaluate(Ease ease, float fraction) {
    const float f = fraction;
    switch (ease) {
        case Ease::Linear: return f;
        case Ease::InQuad: return f * f;
        case Ease::OutQuad: return f * (2.0f - f);
        // The halves meet at 0.5, where the second gives -1 + 3 * 0.5 = 0.5.
        case Ease::InOutQuad: return f < 0.5f ? 2.0f * f * f : -1.0f + (4.0f - 2.0f * f) * f;
    }
    return f;
}

}  // namespace Engine
