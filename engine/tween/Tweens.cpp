/*
 * Creates tweens and sequences and keeps them moving. The factory functions put each new item in
 * the lists of one process-wide runner, whose frame hook advances them by the scaled delta time
 * and then drops those that ended. Callers share ownership, so an item they hold outlives its
 * removal from the lists, but it is no longer ticked.
 */
#include "engine/tween/Tweens.h"

#include <algorithm>
#include <vector>

#include "engine/core/Event.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace Engine {
namespace {

// Runs before the routines of the same phase, like any component's tween would in its update.
constexpr int kTweenHookOrder = -100;

// Holds the live items and the frame hook that ticks them. Standalone tweens move before sequences
// in each tick, and a sequence moves its own tweens itself.
class TweenRunner {
public:
    static TweenRunner& Get() {
        // Not deleted, because the hook and the reset subscription both capture this object.
        static TweenRunner* runner = new TweenRunner();
        return *runner;
    }

    void Add(std::shared_ptr<Tween> tween) { tweens_.push_back(std::move(tween)); }
    void Add(std::shared_ptr<Sequence> sequence) { sequences_.push_back(std::move(sequence)); }

    // A tween owned by a sequence is in no list here, so it is never ticked twice.
    std::size_t Kill(const Object& target) {
        std::size_t count = 0;
        for (auto& t : tweens_) {
            // Ended items stay listed until the next tick clears them, so the active check keeps
            // them out of the count.
            if (t->IsActive() && t->HasTarget(target)) {
                t->Kill();
                ++count;
            }
        }
        for (auto& s : sequences_) {
            if (s->IsActive() && s->HasTarget(target)) {
                s->Kill();
                ++count;
            }
        }
        return count;
    }

    std::size_t CountFor(const Object& target) const {
        std::size_t count = 0;
        for (const auto& t : tweens_) count += t->IsActive() && t->HasTarget(target) ? 1 : 0;
        for (const auto& s : sequences_) count += s->IsActive() && s->HasTarget(target) ? 1 : 0;
        return count;
    }

private:
    TweenRunner() {
        hook_ = FrameLoop::AddHook(FramePhase::UpdateContinuations, [this] { Tick(Time::DeltaTime()); },
                                   kTweenHookOrder);
        // Dropping the items runs none of their completion callbacks.
        reset_ = FrameLoop::WorldReset().Subscribe([this] {
            tweens_.clear();
            sequences_.clear();
        });
    }

    // Items made during a tick join the lists at the end and first move in the next frame.
    void Tick(float dt) {
        const std::size_t tweenCount = tweens_.size();
        const std::size_t sequenceCount = sequences_.size();
        for (std::size_t i = 0; i < tweenCount; ++i) {
            // Holds its own reference: a callback may make a new tween, and the growing list could
            // then move its elements.
            std::shared_ptr<Tween> t = tweens_[i];
            // A tween appended to a sequence since the last tick is still listed until the erase
            // below, so it must be skipped here or it would move twice in this frame.
            if (!t->IsActive() || t->InSequence()) continue;
            try {
                t->Advance(dt);
            } catch (...) {
                Log::CurrentException();
                // An exception ends only the item that raised it; the others still get their step.
                // If it came from a completion callback, the tween is already complete and this
                // does nothing.
                t->Kill();
            }
        }
        for (std::size_t i = 0; i < sequenceCount; ++i) {
            std::shared_ptr<Sequence> s = sequences_[i];
            if (!s->IsActive()) continue;
            try {
                s->Advance(dt);
            } catch (...) {
                Log::CurrentException();
                // This also kills the sequence's appended tweens.
                s->Kill();
            }
        }
        // Erasing waits until both loops are done, since removing items earlier would shift the
        // indexes they run on.
        std::erase_if(tweens_, [](const auto& t) { return !t->IsActive() || t->InSequence(); });
        std::erase_if(sequences_, [](const auto& s) { return !s->IsActive(); });
    }

    std::vector<std::shared_ptr<Tween>> tweens_;
    std::vector<std::shared_ptr<Sequence>> sequences_;
    FrameHook hook_;
    Subscription reset_;
};

}  // namespace

std::shared_ptr<Tween> Tweens::To(Tween::Getter getter, Tween::Setter setter, float endValue, float duration) {
    // The constructor throws on bad arguments, so an invalid tween never reaches the runner.
    auto tween = std::make_shared<Tween>(std::move(getter), std::move(setter), endValue, duration);
    TweenRunner::Get().Add(tween);
    return tween;
}

std::shared_ptr<Sequence> Tweens::MakeSequence() {
    auto sequence = std::make_shared<Sequence>();
    TweenRunner::Get().Add(sequence);
    return sequence;
}

std::size_t Tweens::Kill(const Object& target) { return TweenRunner::Get().Kill(target); }

std::size_t Tweens::CountFor(const Object& target) { return TweenRunner::Get().CountFor(target); }

}  // namespace Engine
