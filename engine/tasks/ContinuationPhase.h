#pragma once
// Where in the frame a waiting task resumes. Both phases run on the main thread:
//   Update:     in the frame loop's update phase, before Start of new components and before every
//               component Update. Returns from worker threads come first, then frame waits in the
//               order they began, then routine steps.
//   LateUpdate: in the late-update phase, before every component LateUpdate.
// A wait for a phase ends in this frame when that phase has not begun yet, else in the next one.
//
//     co_await Engine::Yield(Engine::ContinuationPhase::LateUpdate);   // before this frame's LateUpdates
#include <cstdint>

namespace Engine {

enum class ContinuationPhase : std::uint8_t { Update, LateUpdate };

}  // namespace Engine
