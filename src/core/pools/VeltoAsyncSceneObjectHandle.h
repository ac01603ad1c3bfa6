#pragma once
// One scene object made from an object template of the asset system: the handle loads the
// template by address, instantiates it asynchronously at a pose under a parent, lets callers poll
// or await the result, and releases instance and template when told to. Nothing is released by
// itself: the owner calls DestroyAndRelease. Main thread only.
//
//     VeltoAsyncSceneObjectHandle handle("singleton/game_audio_manager", nullptr, {0, 0, 0}, identity);
//     Engine::Ref<Engine::SceneObject> made = co_await handle.WaitForComplete();
//     ...
//     handle.DestroyAndRelease(false);               // destroys the instance, releases the template
//
// Every load start and every release adds one to the request-life counter; a waiter that sees it
// change fails with Engine::ThreadInterrupted, and a completion of an operation the handle no
// longer holds (an older load, a cancelled instantiation) is ignored.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/assets/AssetOperation.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tasks/Task.h"

namespace GameCode::Core {

class VeltoAsyncSceneObjectHandle {
public:
    static constexpr const char* kReloadWhileLoadedError = "不允许在加载状态下Reload，必须先执行Release";
    static constexpr const char* kInterruptedError = "The object handle was released or reloaded during the wait";

    using TemplateLoad = Engine::AssetOperationT<std::shared_ptr<Engine::ObjectTemplate>>;
    using Instantiation = Engine::AssetOperationT<std::vector<Engine::Ref<Engine::SceneObject>>>;

    /// A null handle: ready at once, with no instance.
    VeltoAsyncSceneObjectHandle();
    /// Starts loading at once, at the origin with no parent.
    explicit VeltoAsyncSceneObjectHandle(std::optional<std::string> address);
    /// Starts loading at once; position and rotation become the local pose under a parent.
    VeltoAsyncSceneObjectHandle(std::optional<std::string> address, Engine::Transform* parent,
                                const glm::vec3& position, const glm::quat& rotation);
    virtual ~VeltoAsyncSceneObjectHandle();
    VeltoAsyncSceneObjectHandle(const VeltoAsyncSceneObjectHandle&) = delete;
    VeltoAsyncSceneObjectHandle& operator=(const VeltoAsyncSceneObjectHandle&) = delete;

    /// Only in the released state; otherwise throws Engine::InvalidOperation with
    /// kReloadWhileLoadedError. An empty or absent address makes a null handle.
    void LoadAndInstantiate(std::optional<std::string> newAddress, Engine::Transform* parent,
                            const glm::vec3& position, const glm::quat& rotation);
    void LoadAndInstantiate(std::optional<std::string> newAddress);
    /// Waits frame by frame until ready and gives the instance (none for a null or released
    /// handle). Throws Engine::ThreadInterrupted when the handle is released or reloaded during
    /// the wait, Engine::AssetOperationError when the template could not be loaded or made.
    Engine::Task<Engine::Ref<Engine::SceneObject>> WaitForComplete();
    /// Cancels or destroys the instance (at once when isQuitEditor, else at the end of the
    /// frame; kept when shouldDestroySceneObject is false), releases the template. Nothing when
    /// already released.
    void DestroyAndRelease(bool isQuitEditor, bool shouldDestroySceneObject = true);
    /// Loads and instantiates with blocking waits; the pose stays a world pose and OnAssetLoaded
    /// is not called.
    static std::unique_ptr<VeltoAsyncSceneObjectHandle> CreateSyncVersion(std::optional<std::string> address,
                                                                          Engine::Transform* parent,
                                                                          const glm::vec3& position,
                                                                          const glm::quat& rotation);

    /// The instance once made (none before, after a failure, or once destroyed).
    Engine::Ref<Engine::SceneObject> Instance() const;
    /// "" for a null handle, absent after a release.
    const std::optional<std::string>& Address() const { return address_; }
    bool IsLoading() const;
    bool IsReady() const;
    bool IsReadyAndNotNull() const;
    bool IsNull() const { return !address_ || address_->empty(); }
    /// Why loading ended without an instance (the template could not be loaded or made).
    const std::optional<std::string>& LoadError() const { return loadError_; }
    /// Load starts plus releases so far (diagnostics and tests).
    std::int32_t RequestLife() const { return requestLife_; }

protected:
    /// Called once with the new instance when an asynchronous instantiation was accepted. When
    /// the instance was made inside a constructor (content at hand), the call comes in the next
    /// update phase, once the whole object exists, or earlier from WaitForComplete: a wait never
    /// finishes before the hook has run.
    virtual void OnAssetLoaded(Engine::Ref<Engine::SceneObject> /*instance*/) {}

private:
    void OnCatalogLoadComplete(const TemplateLoad& loadedHandle);
    void OnAsyncInstantiateComplete(const Instantiation& operation);
    bool InstantiationDone() const;
    void EndLoading(std::string error);
    static Engine::Task<> CallHookLater(std::weak_ptr<VeltoAsyncSceneObjectHandle*> self);
    void RunPendingHook();

    std::int32_t requestLife_ = 0;
    bool isLoadingOrLoaded_ = false;
    std::optional<std::string> address_;
    TemplateLoad loadOp_;
    std::optional<Instantiation> asyncInstantiateOp_;
    glm::vec3 spawnPosition_{0.0f};
    glm::quat spawnRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Engine::Ref<Engine::Transform> spawnParent_;
    std::optional<std::string> loadError_;
    bool constructing_ = false;
    /// The hook of an instance made inside the constructor has yet to run.
    bool hookPending_ = false;
    /// Completion handlers hold this weakly, so that a handle that is gone is never called.
    std::shared_ptr<VeltoAsyncSceneObjectHandle*> self_;
};

}  // namespace GameCode::Core
