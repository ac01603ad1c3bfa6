/*
 * Keeps a timeline's clock and its stopped, playing or paused state. Play starts or resumes it,
 * Update adds the scaled frame time while it plays, and reaching the duration goes through Stop,
 * as a manual stop does.
 */
#include "engine/timeline/PlayableDirector.h"

#include <cmath>
#include <stdexcept>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Time.h"

namespace Engine {

void PlayableDirector::Play() {
    // Only a paused timeline keeps its time, so Play on one already playing restarts it at 0.
    if (state_ != PlayState::Paused) time_ = 0.0;
    state_ = PlayState::Playing;
    played_.Invoke();
}

void PlayableDirector::Pause() {
    if (state_ == PlayState::Playing) state_ = PlayState::Paused;
}

void PlayableDirector::Stop() {
    if (state_ == PlayState::Stopped) return;
    // State and time are reset before the event, so a subscriber reads time 0 and may call Play
    // again.
    state_ = PlayState::Stopped;
    time_ = 0.0;
    stopped_.Invoke();
}

void PlayableDirector::Update() {
    if (state_ != PlayState::Playing) return;
    time_ += Engine::Time::DeltaTime();
    if (time_ >= duration) Stop();
}

namespace {

// Templates and scenes stored as data name the type by this name.
const bool kRegistered = [] {
    ComponentRegistry::Register<PlayableDirector>("PlayableDirector")
        .Field("duration", [](PlayableDirector& d, const nlohmann::json& v) {
            const double seconds = v.get<double>();
            if (!std::isfinite(seconds) || seconds < 0.0) throw std::invalid_argument("a timeline's duration must be >= 0");
            d.duration = seconds;
        });
    return true;
}();

}  // namespace

}  // namespace Engine
