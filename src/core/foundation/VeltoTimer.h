#pragma once
// An interval timer value: Update gathers time and answers true once per interval reached,
// keeping the excess. A default timer is not valid and never triggers.
//
//     GameCode::Core::VeltoTimer spawn(2.0f, true);       // triggers on the first update
//     if (spawn.Update(Engine::Time::DeltaTime())) Spawn();
namespace GameCode::Core {

struct VeltoTimer {
    /// A timer that is not valid.
    VeltoTimer() = default;
    /// Starts with the interval already gathered when _triggerOnStart.
    VeltoTimer(float _interval, bool _triggerOnStart)
        : interval(_interval), timer(_triggerOnStart ? _interval : 0.0f), isValid(true) {}

    /// Seconds between triggers.
    float Interval() const { return interval; }
    /// True only for a timer made with an interval.
    bool IsValid() const { return isValid; }
    /// Adds deltaTime; when the gathered time reaches the interval, takes one interval off and
    /// answers true (at most one trigger per call). A timer that is not valid answers false.
    bool Update(float deltaTime) {
        if (!isValid) return false;
        timer += deltaTime;
        if (timer >= interval) {
            timer -= interval;
            return true;
        }
        return false;
    }
    /// The next Update triggers.
    void MarkWillTriggerNextUpdate() { timer = interval; }

private:
    float interval = 0.0f;

public:
    /// Time gathered toward the next trigger.
    float timer = 0.0f;

private:
    bool isValid = false;
};

}  // namespace GameCode::Core
