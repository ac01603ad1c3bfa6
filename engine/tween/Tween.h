#pragma once
// One float animated from its value at the tween's start (or a given start) to an end value
// over a duration, eased, after an optional delay. Made by Tweens::To and ticked by the tween
// layer every frame with the scaled delta time, whether its target's object is active or not.
//
//     auto tween = Engine::Tweens::To([&] { return x; }, [&](float v) { x = v; }, 1.0f, 2.0f);
//     tween->SetTarget(*this).SetEase(Engine::Ease::Linear).OnComplete([] { Done(); });
#include <functional>
#include <memory>
#include <optional>

#include "engine/core/Object.h"
#include "engine/core/Ref.h"
#include "engine/tween/Ease.h"

namespace Engine {

class Tween {
public:
    using Getter = std::function<float()>;
    using Setter = std::function<void(float)>;
    using Callback = std::function<void()>;

    Tween(Getter getter, Setter setter, float endValue, float duration);

    /// Killing by this target stops the tween; a destroyed target kills it without callbacks.
    Tween& SetTarget(Object& target);
    Tween& SetEase(Ease ease);
    Tween& SetDelay(float seconds);
    /// Starts from this value instead of the getter's value at the start.
    Tween& From(float startValue);
    /// Called after every step that wrote the value.
    Tween& OnUpdate(Callback callback);
    Tween& OnComplete(Callback callback);

    float Duration() const { return duration_; }
    float Delay() const { return delay_; }
    Ease GetEase() const { return ease_; }
    bool IsComplete() const { return complete_; }
    bool IsKilled() const { return killed_; }
    bool IsActive() const { return !complete_ && !killed_; }
    const Ref<Object>& Target() const { return target_; }
    bool HasTarget(const Object& target) const;

    /// Stops without callbacks (complete false) or after jumping to the end (complete true).
    void Kill(bool complete = false);

    /// Internal to the tween layer: moves the tween's clock (delay included) to seconds.
    void GoTo(float seconds);
    /// Internal to the tween layer: moves the tween's own clock on by seconds.
    void Advance(float seconds) { GoTo(elapsed_ += seconds); }
    /// Internal to the tween layer: a sequence plays this tween from now on.
    void MarkInSequence() { inSequence_ = true; }
    bool InSequence() const { return inSequence_; }

private:
    void Finish();
    bool TargetLost() const { return !target_.IsEmpty() && !target_; }

    Getter getter_;
    Setter setter_;
    float endValue_;
    float duration_;
    float delay_ = 0.0f;
    Ease ease_ = kDefaultEase;
    std::optional<float> startValue_;
    float elapsed_ = 0.0f;
    bool started_ = false;
    bool inSequence_ = false;
    bool complete_ = false;
    bool killed_ = false;
    Ref<Object> target_;
    Callback onUpdate_;
    Callback onComplete_;
};

}  // namespace Engine
