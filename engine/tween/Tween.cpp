/*
 * Animates one float by calling a setter with eased values. GoTo does the work for a tween's own
 * ticks, for a sequence and for a completing Kill: it checks the target, waits out the delay,
 * fixes the start value once, writes and calls back. Once complete or killed, a tween ignores
 * further calls to either.
 */
#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Engine {

Tween::Tween(Getter getter, Setter setter, float endValue, float duration)
    : getter_(std::move(getter)), setter_(std::move(setter)), endValue_(endValue), duration_(duration) {
    if (!getter_ || !setter_) throw std::invalid_argument("a tween needs a getter and a setter");
    if (!std::isfinite(duration) || duration < 0.0f) throw std::invalid_argument("a tween's duration must be >= 0");
}

Tween& Tween::SetTarget(Object& target) {
    target_ = Ref<Object>(target);
    return *this;
}

Tween& Tween::SetEase(Ease ease) {
    ease_ = ease;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0f) throw std::invalid_argument("a tween's delay must be >= 0");
    delay_ = seconds;
    return *this;
}

Tween& Tween::From(float startValue) {
    startValue_ = startValue;
    return *this;
}

Tween& Tween::OnUpdate(Callback callback) {
    onUpdate_ = std::move(callback);
    return *this;
}

Tween& Tween::OnComplete(Callback callback) {
    onComplete_ = std::move(callback);
    return *this;
}

bool Tween::HasTarget(const Object& target) const {
    return !target_.IsEmpty() && target_.Life() == target.Life();
}

void Tween::Kill(bool complete) {
    if (!IsActive()) return;
    if (complete && !TargetLost()) {
        // Going through GoTo writes a value and runs the callbacks, even during the delay; a plain
        // kill only sets the flag.
        GoTo(delay_ + duration_);
        return;
    }
    killed_ = true;
}

void Tween::GoTo(float seconds) {
    if (!IsActive()) return;
    if (TargetLost()) {
        killed_ = true;
        return;
    }
    if (seconds < delay_) return;
    if (!started_) {
        started_ = true;
        // Read only after the delay, so changes made to the value meanwhile count. A value given
        // to From takes the getter's place.
        if (!startValue_) startValue_ = getter_();
    }
    const float local = std::min(seconds - delay_, duration_);
    // A zero duration counts as finished as soon as the delay is over, which also avoids dividing
    // by zero.
    const float fraction = duration_ > 0.0f ? local / duration_ : 1.0f;
    const float eased = fraction >= 1.0f ? 1.0f : Evaluate(ease_, fraction);
    // From 2 to 10 with OutQuad, halfway through: eased is 0.5 * 1.5 = 0.75, so the setter gets 8.
    setter_(*startValue_ + (endValue_ - *startValue_) * eased);
    if (onUpdate_) onUpdate_();
    if (killed_) return;  // an update callback may kill its own tween
    if (fraction >= 1.0f) Finish();
}

void Tween::Finish() {
    // Set before the callback, so a Kill from inside it does nothing.
    complete_ = true;
    if (onComplete_) onComplete_();
}

}  // namespace Engine
