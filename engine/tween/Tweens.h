#pragma once
// The tween layer's entry: makes tweens and sequences and ticks every live one in the update
// continuations of each frame with the scaled delta time. Killing by target stops a target's
// tweens and sequences without completing them. The world reset drops them all.
//
//     auto t = Engine::Tweens::To(getter, setter, 1.0f, 0.5f);
//     t->SetTarget(component);
//     Engine::Tweens::Kill(component);   // no completion callbacks
#include <cstddef>
#include <memory>

#include "engine/tween/Sequence.h"
#include "engine/tween/Tween.h"

namespace Engine {

class Tweens {
public:
    /// A started tween from the getter's value (read at its first step) to endValue.
    static std::shared_ptr<Tween> To(Tween::Getter getter, Tween::Setter setter, float endValue, float duration);
    /// A started, empty sequence; append to it before the next frame.
    static std::shared_ptr<Sequence> MakeSequence();
    /// Kills every live tween and sequence whose target is target; returns how many.
    static std::size_t Kill(const Object& target);
    /// Live tweens and sequences with this target.
    static std::size_t CountFor(const Object& target);
};

}  // namespace Engine
