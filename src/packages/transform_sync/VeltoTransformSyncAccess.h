#pragma once
// The following module's entry for downloaded code: warms the interface follower, then the
// transform follower.
//
//     co_await VorirUvazu::TransformSync::VeltoTransformSyncAccess::WarmupSingletonsOfThisModule();
#include "engine/tasks/Task.h"

namespace VorirUvazu::TransformSync {

class VeltoTransformSyncAccess {
public:
    static Engine::Task<void> WarmupSingletonsOfThisModule();
};

}  // namespace VorirUvazu::TransformSync
