#pragma once
// A timeline player: Play starts its timeline from the beginning (or resumes it when paused),
// the update phase moves its time on with the scaled delta time, and it stops at the end.
//
//     auto& director = object.AddComponent<Engine::PlayableDirector>();
//     director.duration = 3.0;
//     director.Play();                 // Played() fires; Time() runs from 0 to 3
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace Engine {

class PlayableDirector final : public Component {
public:
    enum class PlayState { Stopped, Playing, Paused };

    double duration = 0.0;  ///< seconds of the timeline

    void Play();
    void Pause();
    void Stop();
    PlayState State() const { return state_; }
    double Time() const { return time_; }
    /// Raised by every Play.
    Event<>& Played() { return played_; }
    /// Raised when the timeline reaches its end or is stopped.
    Event<>& Stopped() { return stopped_; }

    void Update() override;

private:
    PlayState state_ = PlayState::Stopped;
    double time_ = 0.0;
    Event<> played_;
    Event<> stopped_;
};


}  // namespace Engine
