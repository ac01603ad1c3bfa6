/*
 * Plays tweens and waits along one clock. Append and AppendInterval give each step a fixed start
 * at the current total length, and Advance then moves the clock and hands every step already begun
 * its own local time through GoTo. Completion or a kill ends it for good.
 */
#include "engine/tween/Sequence.h"

#include <cmath>
#include <stdexcept>

namespace Engine {

Sequence& Sequence::SetTarget(Object& target) {
    target_ = Ref<Object>(target);
    return *this;
}

Sequence& Sequence::Append(std::shared_ptr<Tween> tween) {
    if (!tween) throw std::invalid_argument("Sequence::Append: no tween");
    if (tween->InSequence()) throw std::invalid_argument("Sequence::Append: the tween is in a sequence already");
    tween->MarkInSequence();
    steps_.push_back({duration_, tween});
    // The delay is read here, so set it before appending. After an interval of 1, a tween with
    // delay 0.5 and duration 2 starts at 1 and brings the total to 3.5.
    duration_ += tween->Delay() + tween->Duration();
    return *this;
}

Sequence& Sequence::AppendInterval(float seconds) {
    if (!std::isfinite(seconds) || seconds < 0.0f) throw std::invalid_argument("an interval must be >= 0");
    steps_.push_back({duration_, nullptr});
    duration_ += seconds;
    return *this;
}

Sequence& Sequence::OnComplete(std::function<void()> callback) {
    onComplete_ = std::move(callback);
    return *this;
}

bool Sequence::HasTarget(const Object& target) const {
    return !target_.IsEmpty() && target_.Life() == target.Life();
}

void Sequence::Kill() {
    if (!IsActive()) return;
    killed_ = true;
    for (Step& step : steps_) {
        if (step.tween) step.tween->Kill();
    }
}

void Sequence::Advance(float seconds) {
    if (!IsActive()) return;
    if (!target_.IsEmpty() && !target_) {
        Kill();
        return;
    }
    elapsed_ += seconds;
    // By index: a step's callback may kill this sequence.
    for (std::size_t i = 0; i < steps_.size() && !killed_; ++i) {
        Step& step = steps_[i];
        // Finished steps ignore the call, so one long frame can carry several tweens to their end
        // in order.
        if (step.tween && elapsed_ >= step.start) step.tween->GoTo(elapsed_ - step.start);
    }
    if (killed_ || elapsed_ < duration_) return;
    complete_ = true;
    if (onComplete_) onComplete_();
}

}  // namespace Engine
