#pragma once
// Tweens and waits played one after another. A tween appended to a sequence is played by the
// sequence only; its own delay counts as part of its place in the sequence.
//
//     auto seq = Engine::Tweens::MakeSequence();
//     seq->SetTarget(*this);
//     seq->AppendInterval(1.0f).Append(fadeIn).Append(hold).OnComplete([] { Done(); });
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/tween/Tween.h"

namespace Engine {

class Sequence {
public:
    Sequence& SetTarget(Object& target);
    Sequence& Append(std::shared_ptr<Tween> tween);
    Sequence& AppendInterval(float seconds);
    Sequence& OnComplete(std::function<void()> callback);

    float Duration() const { return duration_; }
    bool IsComplete() const { return complete_; }
    bool IsKilled() const { return killed_; }
    bool IsActive() const { return !complete_ && !killed_; }
    bool HasTarget(const Object& target) const;
    /// Stops without callbacks; the appended tweens stop with it.
    void Kill();

    /// Internal to the tween layer: advances the sequence's clock by seconds.
    void Advance(float seconds);

private:
    struct Step {
        float start;
        std::shared_ptr<Tween> tween;  // null for a wait
    };

    std::vector<Step> steps_;
    float duration_ = 0.0f;
    float elapsed_ = 0.0f;
    bool complete_ = false;
    bool killed_ = false;
    Ref<Object> target_;
    std::function<void()> onComplete_;
};

}  // namespace Engine
