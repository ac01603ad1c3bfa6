#pragma once
// Names one started routine, to stop it or ask whether it still runs. Copies name the same
// routine; a default handle names none. Main thread.
//
//     Engine::RoutineHandle loading = Engine::StartRoutine(*this, LoadImage(url));
//     if (loading.IsRunning()) loading.Stop();
#include <memory>

namespace Engine {

namespace detail {
struct RoutineRecord;
}

class RoutineHandle {
public:
    RoutineHandle() = default;

    /// False once the routine has ended, was stopped or its component is destroyed.
    bool IsRunning() const;
    /// Ends the routine now: its frame is destroyed without running further. A routine that
    /// stops itself runs on to its next wait. Stopping an ended routine does nothing.
    void Stop();

private:
    friend class RoutineRunner;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineRecord> record) : record_(std::move(record)) {}

    std::weak_ptr<detail::RoutineRecord> record_;
};

}  // namespace Engine
