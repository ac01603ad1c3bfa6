#pragma once
// Per-address pool of instances of one object template. Created asleep, it wakes on first use
// (root object, template load, one batch of its current count), grows in steps up to its
// maximum, and goes to sleep when the life manager finds it idle: its instances are destroyed
// and its template released, but its counts stay, so the next wake-up rebuilds as many at once.
//
//     auto pool = VeltoAsyncSceneObjectPool::CreatePool("fx/hit_spark", false, 2, 10);
//     Engine::Ref<Engine::SceneObject> spark = co_await pool->GetObjectAsync(parent);
//     spark->SetActive(true);                        // taking never switches an instance on
//     ...
//     pool->ReturnObject(spark);                     // switched off, back under the pool's root
//
// The most recently returned instance is handed out first. A completion that belongs to an
// earlier wake-up (the pool slept or was destroyed meanwhile) is recognised by the wake-up
// generation and makes nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/assets/AssetOperation.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tasks/Task.h"

namespace GameCode::Core {

class VeltoAsyncSceneObjectPool : public std::enable_shared_from_this<VeltoAsyncSceneObjectPool> {
    struct Passkey {};

public:
    static constexpr const char* kRootNamePrefix = "Pool_";
    /// Follows the template's name in the warning logged when the template is switched off.
    static constexpr const char* kSwitchedOffWarning =
        " 原本是打开的，但是由于SceneObjectPool需要将其关闭。这会使得Editor状态下可能存在资源变化。";
    /// {0}: the object's text form, {1}: the pool's address.
    static constexpr const char* kNotFromPoolError = "SceneObject {0} 不属于Pool {1}, 无法回收";
    /// How far ahead of now a use in progress sets the last-use time, in seconds.
    static constexpr double kTryGetUseSeconds = 1.0;
    static constexpr double kGetAsyncUseSeconds = 1000.0;
    static constexpr std::size_t kGatheredCapacity = 8;
    static constexpr int kMinUsingCapacity = 5;
    /// An automatic expansion adds (max - initial) / kExpandDivisor instances, at least one.
    static constexpr int kExpandDivisor = 5;

    using TemplateLoad = Engine::AssetOperationT<std::shared_ptr<Engine::ObjectTemplate>>;
    using Instantiation = Engine::AssetOperationT<std::vector<Engine::Ref<Engine::SceneObject>>>;

    /// A sleeping pool, registered with the life manager when it exists.
    static std::shared_ptr<VeltoAsyncSceneObjectPool> CreatePool(std::string _address, bool _inactiveSource,
                                                                 int _initialCount, int _maxCount);
    /// CreatePool, then the wake-up awaited.
    static Engine::Task<std::shared_ptr<VeltoAsyncSceneObjectPool>> CreatePoolAndWait(std::string _address,
                                                                                       bool _inactiveSource,
                                                                                       int _initialCount,
                                                                                       int _maxCount);

    VeltoAsyncSceneObjectPool(Passkey, std::string address, bool inactiveSource, int initialCount, int maxCount);
    VeltoAsyncSceneObjectPool(const VeltoAsyncSceneObjectPool&) = delete;
    VeltoAsyncSceneObjectPool& operator=(const VeltoAsyncSceneObjectPool&) = delete;

    /// An idle instance at once (re-parented under newParent, world pose kept), or false after
    /// starting what will make one (a wake-up or an expansion).
    bool TryGetObject(Engine::Transform* newParent, Engine::Ref<Engine::SceneObject>& result);
    /// Takes an instance, waking or expanding the pool as needed; none at the maximum, on a
    /// destroyed pool or when another preparation is under way. Throws
    /// Engine::AssetOperationError when the template cannot be loaded or made.
    Engine::Task<Engine::Ref<Engine::SceneObject>> GetObjectAsync(Engine::Transform* newParent);
    /// Takes a handed-out instance back; throws std::invalid_argument (kNotFromPoolError) for
    /// any other object. On a destroyed pool an instance it made is destroyed instead, and
    /// anything else is left alone.
    void ReturnObject(const Engine::Ref<Engine::SceneObject>& result, bool deActive = true);
    /// Takes back every instance handed out when the call begins; one that an instance's
    /// callback takes meanwhile stays handed out.
    void ReturnAllObject(bool deActive = true);
    /// Makes count more instances in one batch; false when refused (asleep, destroyed, busy) or
    /// cut short by a sleep. Throws Engine::AssetOperationError when the template is missing.
    Engine::Task<bool> ExpandAssetAsync(int count);
    /// Destroys the idle instances and releases the template, keeping the counts; nothing while
    /// an instance is handed out.
    void Sleep();
    /// Ends the pool for good; unless isQuitEditor, handed-out instances are destroyed too.
    void DestroyAndRelease(bool isQuitEditor);

    /// Root object, template load and the initial batch (core module).
    Engine::Task<> WakeUpAsync();
    /// elastic < currentGameTime - last use (core module).
    bool HasNoBeenUsedForSomeTime(double currentGameTime, double elastic) const;

    /// Instances handed out and not returned (0 for a destroyed pool).
    int CurrentAliveCount() const { return static_cast<int>(usingObjects_.size()); }
    bool IsSleeping() const { return isSleeping_; }
    /// A preparation or expansion of the current wake-up is running.
    bool IsDoingAsyncJob() const { return IsPreparing() || IsExpanding(); }
    bool DontAutoSleep() const { return dontAutoSleep_; }
    void SetDontAutoSleep(bool value) { dontAutoSleep_ = value; }

    const std::string& Address() const { return address_; }
    bool IsDestroyed() const { return isDestroyed_; }
    int CurrentCount() const { return currentCount_; }
    int MaxCount() const { return maxCount_; }
    int ExpandCount() const { return expandCount_; }
    double LastUsedTime() const { return lastUsedTime_; }
    /// Parent of the idle instances; none while asleep or destroyed.
    const Engine::Ref<Engine::Transform>& Root() const { return root_; }
    /// The template load of this wake-up (invalid while asleep or destroyed).
    const TemplateLoad& SourceHandle() const { return sourceHandle_; }

private:
    static double Now();
    bool IsPreparing() const { return preparingGeneration_ == generation_; }
    bool IsExpanding() const { return expandingGeneration_ == generation_; }
    Engine::Task<> PrepareInitialAssetsAsync();
    void OnInstantiateComplete(const Instantiation& operation);
    /// The loaded template of this wake-up; throws when it could not be loaded.
    std::shared_ptr<Engine::ObjectTemplate> LoadedTemplate() const;
    void ThrowIfFailed(const Instantiation& operation) const;
    /// The root while it has an idle instance, otherwise null.
    Engine::Transform* RootWithIdle() const;
    /// Its pool link names this pool.
    bool MadeHere(const Engine::SceneObject& object) const;
    Engine::Ref<Engine::SceneObject> TakeLastIdle(Engine::Transform& root, Engine::Transform* newParent);
    /// Back under the root, world pose kept; destroyed when the root is gone.
    void PutUnderRoot(Engine::SceneObject& live);
    void CancelPendingInstantiations();

    TemplateLoad sourceHandle_;
    Engine::Ref<Engine::Transform> root_;
    std::vector<Instantiation> totalGatheredInstantiations_;
    /// Instance ids of the handed-out instances. Ids are never reused, so an instance destroyed
    /// by its taker stays recognisable without a counted handle per entry.
    std::vector<std::int32_t> usingObjects_;
    bool inactiveSource_;
    int currentCount_;
    int maxCount_;
    int expandCount_;
    bool isDestroyed_ = false;
    bool isSleeping_ = true;
    std::string address_;
    double lastUsedTime_;
    bool dontAutoSleep_ = false;
    /// Changes at every wake-up, sleep and destruction: work begun under an older value is stale.
    std::uint32_t generation_ = 0;
    /// The generation whose preparation or expansion is running, if any: work cut short by a
    /// sleep neither blocks the next wake-up's work nor ends its mark.
    std::optional<std::uint32_t> preparingGeneration_;
    std::optional<std::uint32_t> expandingGeneration_;
};

}  // namespace GameCode::Core
