/*
 * Warms the two followers one after the other: the second Warmup is not called until the awaited
 * first has finished.
 */
#include "src/packages/transform_sync/VeltoTransformSyncAccess.h"

#include "src/packages/transform_sync/TransformSyncManager.h"
#include "src/packages/transform_sync/UIObjectFollowingSystem.h"

namespace VorirUvazu::TransformSync {

Engine::Task<void> VeltoTransformSyncAccess::WarmupSingletonsOfThisModule() {
    co_await UIObjectFollowingSystem::Warmup();
    co_await TransformSyncManager::Warmup();
}

}  // namespace VorirUvazu::TransformSync
