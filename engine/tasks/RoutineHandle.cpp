/*
 * Both calls lock the weak reference first, so a handle whose record is gone reads as not running
 * and stops nothing.
 */
#include "engine/tasks/RoutineHandle.h"

#include "engine/tasks/Routine.h"

namespace Engine {

bool RoutineHandle::IsRunning() const {
    std::shared_ptr<detail::RoutineRecord> record = record_.lock();
    // A requested stop counts at once, even while the routine still runs to its next wait.
    return record && !record->finished && !record->stopRequested && static_cast<bool>(record->owner);
}

void RoutineHandle::Stop() {
    detail::RequireMainThread("RoutineHandle::Stop");
    if (std::shared_ptr<detail::RoutineRecord> record = record_.lock()) detail::StopRoutine(*record);
}

}  // namespace Engine
