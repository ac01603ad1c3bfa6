/*
 * Loads an object template by address, instantiates one copy of it and holds both until they are
 * released. A load runs through two completion callbacks, template first and then instance, and
 * each checks that the handle still exists and that its operation is the current one. Callers can
 * poll the state, await WaitForComplete, or override OnAssetLoaded, which runs once the instance
 * exists. A failure is stored as an error text and keeps the handle occupied, so DestroyAndRelease
 * has to come before any further load. CreateSyncVersion reaches the same end state by blocking,
 * without the callbacks or the hook.
 */
#include "src/core/pools/VeltoAsyncSceneObjectHandle.h"

#include <utility>

#include "engine/assets/AssetOperationError.h"
#include "engine/assets/Assets.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tasks/TaskWaits.h"
#include "engine/tasks/ThreadInterrupted.h"

namespace GameCode::Core {
namespace {

const glm::vec3 kOrigin(0.0f);
// The glm constructor takes w first, so this is no rotation.
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

std::string LoadFailure(const std::string& address, const std::string& error) {
    return "The object template \"" + address + "\" could not be loaded: " + error;
}

std::string InstantiateFailure(const std::string& address, const std::string& error) {
    return "The object template \"" + address + "\" could not be instantiated: " + error;
}

}  // namespace

// Starts out occupied with an empty address, so LoadAndInstantiate throws until DestroyAndRelease
// has run. CreateSyncVersion builds on this state and fills in the fields itself.
VeltoAsyncSceneObjectHandle::VeltoAsyncSceneObjectHandle()
    : isLoadingOrLoaded_(true), address_(std::string()), self_(std::make_shared<VeltoAsyncSceneObjectHandle*>(this)) {}

VeltoAsyncSceneObjectHandle::VeltoAsyncSceneObjectHandle(std::optional<std::string> address)
    : VeltoAsyncSceneObjectHandle(std::move(address), nullptr, kOrigin, kIdentity) {}

// self_ must exist before the body runs, because the load hands weak copies of it to its
// callbacks. constructing_ covers a load that completes inside this constructor.
VeltoAsyncSceneObjectHandle::VeltoAsyncSceneObjectHandle(std::optional<std::string> address, Engine::Transform* parent,
                                                         const glm::vec3& position, const glm::quat& rotation)
    : constructing_(true), self_(std::make_shared<VeltoAsyncSceneObjectHandle*>(this)) {
    LoadAndInstantiate(std::move(address), parent, position, rotation);
    constructing_ = false;
}

// Destroying self_ expires the weak copies held by callbacks and waiters, which then leave the
// handle alone.
VeltoAsyncSceneObjectHandle::~VeltoAsyncSceneObjectHandle() = default;

void VeltoAsyncSceneObjectHandle::LoadAndInstantiate(std::optional<std::string> newAddress) {
    LoadAndInstantiate(std::move(newAddress), nullptr, kOrigin, kIdentity);
}

void VeltoAsyncSceneObjectHandle::LoadAndInstantiate(std::optional<std::string> newAddress, Engine::Transform* parent,
                                                     const glm::vec3& position, const glm::quat& rotation) {
    // A failed load also counts as occupied here, since EndLoading leaves the flag set.
    if (isLoadingOrLoaded_) throw Engine::InvalidOperation(kReloadWhileLoadedError);
    spawnPosition_ = position;
    spawnRotation_ = rotation;
    spawnParent_ = parent;
    address_ = std::move(newAddress);
    // Set before the load starts, because a completion that runs at once returns early when the
    // flag is false.
    isLoadingOrLoaded_ = true;
    ++requestLife_;
    // With no address there is nothing to load: the handle is ready at once, its instance is empty
    // and OnAssetLoaded is not called.
    if (IsNull()) {
        address_ = std::string();
        loadOp_ = TemplateLoad();
        return;
    }
    // Stored before the handler is registered, since the handler compares its argument with
    // loadOp_ and may run immediately.
    loadOp_ = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>(*address_);
    std::weak_ptr<VeltoAsyncSceneObjectHandle*> self = self_;
    // A local load may already be done: the handler then runs inside this call.
    loadOp_.OnCompleted([self](const TemplateLoad& loaded) {
        if (auto alive = self.lock()) (*alive)->OnCatalogLoadComplete(loaded);
    });
}

void VeltoAsyncSceneObjectHandle::OnCatalogLoadComplete(const TemplateLoad& loadedHandle) {
    if (!isLoadingOrLoaded_) return;
    if (!(loadedHandle == loadOp_)) return;  // an older load
    std::shared_ptr<Engine::ObjectTemplate> original = loadedHandle.Result();
    if (!original) {
        // Waiting for ever on a template that will never come helps no one: end the loading.
        EndLoading(LoadFailure(*address_, loadedHandle.Error()));
        return;
    }
    // One copy is requested, which is why Instance takes the first result. The operation is stored
    // before its handler is attached, for the same reason as loadOp_.
    asyncInstantiateOp_ =
        Engine::Assets::InstantiateAsync(original, 1, spawnParent_.Get(), spawnPosition_, spawnRotation_);
    std::weak_ptr<VeltoAsyncSceneObjectHandle*> self = self_;
    asyncInstantiateOp_->OnCompleted([self](const Instantiation& done) {
        if (auto alive = self.lock()) (*alive)->OnAsyncInstantiateComplete(done);
    });
}

void VeltoAsyncSceneObjectHandle::OnAsyncInstantiateComplete(const Instantiation& operation) {
    if (!isLoadingOrLoaded_ || !operation.IsValid()) return;
    if (!asyncInstantiateOp_ || !(operation == *asyncInstantiateOp_)) return;  // cancelled or older
    if (!operation.Succeeded()) {
        EndLoading(InstantiateFailure(*address_, operation.Error()));
        return;
    }
    Engine::Ref<Engine::SceneObject> instance = Instance();
    // Under a parent, the spawn position and rotation are applied as local values. Without a
    // parent, the pose given to InstantiateAsync stays.
    if (Engine::SceneObject* made = instance.Get(); made != nullptr && made->GetTransform().Parent() != nullptr) {
        made->GetTransform().SetLocalPositionAndRotation(spawnPosition_, spawnRotation_);
    }
    if (constructing_) {
        // A subclass's override cannot run before its own constructor has.
        hookPending_ = true;
        CallHookLater(self_).Forget();
        return;
    }
    OnAssetLoaded(instance);
}

// The weak pointer is taken by value so that it lives in the coroutine across the yield, during
// which the handle may be destroyed.
Engine::Task<> VeltoAsyncSceneObjectHandle::CallHookLater(std::weak_ptr<VeltoAsyncSceneObjectHandle*> self) {
    co_await Engine::Yield();
    if (auto alive = self.lock()) (*alive)->RunPendingHook();
}

void VeltoAsyncSceneObjectHandle::RunPendingHook() {
    // A release clears the flag, so a pending hook always belongs to the instance held now.
    if (!hookPending_) return;
    // Cleared before the call, so the hook runs once even if both the delayed task and a waiter
    // get here, or the hook itself leads back here.
    hookPending_ = false;
    try {
        OnAssetLoaded(Instance());
    } catch (...) {
        Engine::Log::CurrentException();  // as a hook called from the asset system's completion
    }
}

// Dropping the operation keeps IsReady false, while the stored error makes IsLoading false and
// WaitForComplete throw. The template load stays held until DestroyAndRelease.
void VeltoAsyncSceneObjectHandle::EndLoading(std::string error) {
    loadError_ = std::move(error);
    asyncInstantiateOp_.reset();
}

Engine::Task<Engine::Ref<Engine::SceneObject>> VeltoAsyncSceneObjectHandle::WaitForComplete() {
    const std::weak_ptr<VeltoAsyncSceneObjectHandle*> alive = self_;
    // Identifies the load being waited for. If it is 1 here, a release makes it 2 and a new load
    // 3, so this waiter is interrupted instead of receiving the newer instance.
    const std::int32_t life = requestLife_;
    for (;;) {
        if (!isLoadingOrLoaded_) co_return Engine::Ref<Engine::SceneObject>();
        if (IsReady()) {
            RunPendingHook();  // a waiter may rely on what the hook has done
            // The hook may have destroyed this handle, so no member may be read before this check.
            if (alive.expired()) co_return Engine::Ref<Engine::SceneObject>();
            co_return Instance();
        }
        if (loadError_) throw Engine::AssetOperationError(*loadError_);
        co_await Engine::NextFrame();
        // The expiry test must come first, because requestLife_ can only be read while the handle
        // exists.
        if (alive.expired() || requestLife_ != life) throw Engine::ThreadInterrupted(kInterruptedError);
    }
}

// Does nothing on a handle that is already released. With shouldDestroySceneObject false, a
// finished instance stays in the scene, but the template is still released.
void VeltoAsyncSceneObjectHandle::DestroyAndRelease(bool isQuitEditor, bool shouldDestroySceneObject) {
    if (!isLoadingOrLoaded_) return;
    ++requestLife_;
    hookPending_ = false;
    if (asyncInstantiateOp_) {
        // Forgotten before the cancel, so that the cancel's completion finds it stale.
        Instantiation operation = std::move(*asyncInstantiateOp_);
        asyncInstantiateOp_.reset();
        // An unfinished instantiation is cancelled whatever shouldDestroySceneObject says, as
        // there is no finished instance to keep.
        if (operation.IsValid() && !operation.IsDone()) {
            operation.Cancel();
        } else if (operation.IsValid() && shouldDestroySceneObject) {
            const std::vector<Engine::Ref<Engine::SceneObject>> made = operation.Result();
            if (Engine::SceneObject* instance = made.empty() ? nullptr : made.front().Get()) {
                if (isQuitEditor) {
                    Engine::DestroyImmediate(*instance);
                } else {
                    Engine::Destroy(*instance);
                }
            }
        }
    }
    if (loadOp_.IsValid()) {
        Engine::Assets::Release(loadOp_);
        loadOp_ = TemplateLoad();
    }
    address_.reset();
    loadError_.reset();
    // From here on, LoadAndInstantiate accepts a new address.
    isLoadingOrLoaded_ = false;
}

// Failures and timeouts are not thrown here: the handle comes back with its error stored, and a
// later WaitForComplete throws it.
std::unique_ptr<VeltoAsyncSceneObjectHandle> VeltoAsyncSceneObjectHandle::CreateSyncVersion(
    std::optional<std::string> address, Engine::Transform* parent, const glm::vec3& position,
    const glm::quat& rotation) {
    auto handle = std::make_unique<VeltoAsyncSceneObjectHandle>();
    // Set by hand, because LoadAndInstantiate, which normally advances it, would throw on a handle
    // that starts out occupied.
    handle->requestLife_ = 1;
    handle->spawnPosition_ = position;
    handle->spawnRotation_ = rotation;
    handle->spawnParent_ = parent;
    handle->address_ = std::move(address);
    if (handle->IsNull()) {
        handle->address_ = std::string();
        return handle;
    }
    handle->loadOp_ = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>(*handle->address_);
    if (!handle->loadOp_.WaitForCompletion()) {
        handle->EndLoading(LoadFailure(*handle->address_, "it did not complete in time"));
        return handle;
    }
    std::shared_ptr<Engine::ObjectTemplate> original = handle->loadOp_.Result();
    if (!original) {
        handle->EndLoading(LoadFailure(*handle->address_, handle->loadOp_.Error()));
        return handle;
    }
    Instantiation made = Engine::Assets::InstantiateAsync(original, 1, handle->spawnParent_.Get(), position, rotation);
    handle->asyncInstantiateOp_ = made;
    if (!made.WaitForCompletion()) {
        handle->EndLoading(InstantiateFailure(*handle->address_, "it did not complete in time"));
    } else if (!made.Succeeded()) {
        handle->EndLoading(InstantiateFailure(*handle->address_, made.Error()));
    }
    return handle;
}

// Finished does not mean succeeded: a failed instantiation stops counting once EndLoading has
// dropped it.
bool VeltoAsyncSceneObjectHandle::InstantiationDone() const {
    return asyncInstantiateOp_ && asyncInstantiateOp_->IsValid() && asyncInstantiateOp_->IsDone();
}

// Empty before completion, after a failure, after a release and for a handle without an address.
Engine::Ref<Engine::SceneObject> VeltoAsyncSceneObjectHandle::Instance() const {
    if (!isLoadingOrLoaded_ || !InstantiationDone()) return {};
    const std::vector<Engine::Ref<Engine::SceneObject>> made = asyncInstantiateOp_->Result();
    return made.empty() ? Engine::Ref<Engine::SceneObject>() : made.front();
}

bool VeltoAsyncSceneObjectHandle::IsLoading() const {
    if (!isLoadingOrLoaded_ || loadError_) return false;
    return !InstantiationDone();
}

// A handle without an address is ready although it has no instance, so a waiter on it returns at
// once with an empty reference.
bool VeltoAsyncSceneObjectHandle::IsReady() const {
    if (!isLoadingOrLoaded_) return false;
    if (IsNull()) return true;
    return InstantiationDone();
}

// Looks at the operation, not the object, so it stays true if other code destroys the instance.
bool VeltoAsyncSceneObjectHandle::IsReadyAndNotNull() const { return isLoadingOrLoaded_ && InstantiationDone(); }

}  // namespace GameCode::Core
