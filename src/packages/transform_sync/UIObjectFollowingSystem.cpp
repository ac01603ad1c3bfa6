/*
 * Keeps one container of pinned elements between set-up and release, and decides when and with
 * which camera and canvas it is synced. Both initialisers go through SetUp, which creates the
 * container and subscribes DoUpdate to camera updates; the late tick is the other way into
 * DoUpdate. Add, Remove and DoUpdate do nothing while there is no container.
 */
#include "src/packages/transform_sync/UIObjectFollowingSystem.h"

#include "engine/tasks/TaskWaits.h"
#include "src/packages/transform_sync/CameraRigUpdateCallback.h"
#include "src/packages/transform_sync/UIObjectFollowDummyCanvas.h"

namespace VorirUvazu::TransformSync {

void UIObjectFollowingSystem::SetUp() {
    container = std::make_unique<UITransformJobUtility::UITransformContainer>(InitialCapacity);
    cameraUpdated_ = CameraRigUpdateCallback::OnCameraUpdated.Subscribe([this] { DoUpdate(); });
}

Engine::Task<void> UIObjectFollowingSystem::InitAsync() {
    SetUp();
    co_await Engine::NextFrame();
}

void UIObjectFollowingSystem::InitSyncInEditor() { SetUp(); }

void UIObjectFollowingSystem::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    // Unsubscribes first, so that no camera update can reach the container while it is being
    // disposed.
    cameraUpdated_.Reset();
    cachedCamera.Reset();
    cachedCanvas.Reset();
    if (container) container->Dispose();
    container.reset();
}

void UIObjectFollowingSystem::Add(Engine::Transform& follower, Engine::Transform& target, const glm::vec3& offset,
                                  bool culledIfInvisible, float smooth) {
    if (container) container->Add(&follower, &target, offset, culledIfInvisible, smooth);
}

void UIObjectFollowingSystem::Remove(Engine::Transform& follower) {
    if (container) container->Remove(&follower);
}

void UIObjectFollowingSystem::DoUpdate() {
    if (!container) return;
    // A cached camera that is gone or disabled is dropped, so that Camera::Main is asked again
    // below.
    if (const Engine::Camera* camera = cachedCamera.Get(); camera == nullptr || !camera->IsActiveAndEnabled()) {
        cachedCamera.Reset();
    }
    if (const Engine::Canvas* canvas = cachedCanvas.Get(); canvas == nullptr || !canvas->IsActiveAndEnabled()) {
        cachedCanvas.Reset();
    }
    if (!cachedCamera) cachedCamera = Engine::Camera::Main();
    if (!cachedCanvas) {
        if (const UIObjectFollowDummyCanvas* dummy = UIObjectFollowDummyCanvas::DirectInstance()) {
            cachedCanvas = dummy->thisCanvas;
        }
    }
    container->Sync(cachedCamera.Get(), cachedCanvas.Get());
}

void UIObjectFollowingSystem::SingletonLateTick(float /*deltaTime*/) {
    // With a callback alive, a tick here would be a second update in the frame and would apply the
    // smoothing step twice.
    if (CameraRigUpdateCallback::aliveCount <= 0) DoUpdate();
}

}  // namespace VorirUvazu::TransformSync
