#pragma once
// Pins interface elements to world objects: once a frame, after the camera has moved, each
// element goes to its target's screen position plus a world offset (optionally smoothed), or
// far off screen when culled behind the camera. It updates from its own late tick while no
// CameraRigUpdateCallback is alive, otherwise whenever one reports the camera updated.
//
//     UIObjectFollowingSystem* ui = nullptr;
//     if (UIObjectFollowingSystem::TryGetSingleton(ui)) {
//         ui->Add(label.GetTransform(), hero.GetTransform(), {0, 2, 0}, true, 10.0f);
//         ui->Remove(label.GetTransform());
//     }
#include <memory>

#include <glm/glm.hpp>

#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "engine/render/Camera.h"
#include "engine/render/Canvas.h"
#include "src/packages/singleton/VeltoSingleton.h"
#include "src/packages/transform_sync/UITransformContainer.h"

namespace VorirUvazu::TransformSync {

class UIObjectFollowingSystem : public Singleton::VeltoSingleton<UIObjectFollowingSystem> {
public:
    static constexpr int InitialCapacity = 32;
    /// After the transform follower's late tick (order 0), so an element pinned to a followed
    /// object never lags a frame; still before the camera rig's callbacks.
    static constexpr int kExecutionOrder = 1;

    void Add(Engine::Transform& follower, Engine::Transform& target, const glm::vec3& offset, bool culledIfInvisible,
             float smooth = UITransformJobUtility::kNaN);
    void Remove(Engine::Transform& follower);
    /// One update of every element with the cached (or newly found) camera and canvas.
    void DoUpdate();

    int ExecutionOrder() const override { return kExecutionOrder; }
    /// Null before set-up and after release.
    UITransformJobUtility::UITransformContainer* Container() const { return container.get(); }
    Engine::Camera* CachedCamera() const { return cachedCamera.Get(); }
    Engine::Canvas* CachedCanvas() const { return cachedCanvas.Get(); }

protected:
    Engine::Task<void> InitAsync() override;
    void InitSyncInEditor() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;
    void SingletonLateTick(float deltaTime) override;

private:
    void SetUp();

    std::unique_ptr<UITransformJobUtility::UITransformContainer> container;
    Engine::Ref<Engine::Camera> cachedCamera;
    Engine::Ref<Engine::Canvas> cachedCanvas;
    Engine::Subscription cameraUpdated_;
};

}  // namespace VorirUvazu::TransformSync
