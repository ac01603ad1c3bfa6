/*
 * Moves instances between two places: idle ones are children of the pool's root object, handed-out
 * ones are listed by instance id in usingObjects_. Taking picks the root's last child; a sleeping
 * pool is woken first, and an empty one grows while its maximum allows. Both kinds of growth await
 * the template load, then a batch, and pass that batch to OnInstantiateComplete. A sleep or a
 * destruction can fall into either wait, so the coroutines that make instances compare their saved
 * generation with generation_ when they resume.
 */
#include "src/core/pools/VeltoAsyncSceneObjectPool.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "engine/assets/AssetAwait.h"
#include "engine/assets/AssetOperationError.h"
#include "engine/assets/Assets.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLifeManager.h"
#include "src/core/pools/VeltoAsyncSceneObjectPoolLink.h"

namespace GameCode::Core {
namespace {

/// Marks a job as running for one generation and unmarks it however the coroutine ends, unless a
/// later generation has taken the mark meanwhile.
class BusyFlag {
public:
    // The flag keeps a reference into the pool, so it must end before the pool can: the coroutines
    // declare it after keep, and locals are destroyed in reverse order.
    BusyFlag(std::optional<std::uint32_t>& owner, std::uint32_t generation) : owner_(owner), generation_(generation) {
        owner_ = generation;
    }
    ~BusyFlag() {
        // Example: a job starts in generation 1, a sleep makes it 2 and a wake-up 3, whose job
        // marks 3. When the job of 1 ends, the mark differs and stays.
        if (owner_ == generation_) owner_.reset();
    }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    std::optional<std::uint32_t>& owner_;
    std::uint32_t generation_;
};

std::string TextForm(const Engine::Ref<Engine::SceneObject>& object) {
    const Engine::SceneObject* live = object.Get();
    return live == nullptr ? std::string("null") : live->Name() + " (SceneObject)";
}

std::string NotFromPool(const Engine::Ref<Engine::SceneObject>& object, const std::string& address) {
    std::string text = VeltoAsyncSceneObjectPool::kNotFromPoolError;
    const std::string first = TextForm(object);
    text.replace(text.find("{0}"), 3, first);
    text.replace(text.find("{1}"), 3, address);
    return text;
}

}  // namespace

// The expansion step is fixed here, even if maxCount_ grows later: counts of 5 and 30 give 25 / 5
// = 5, while 2 and 4 give 2 / 5 = 0, raised to 1.
VeltoAsyncSceneObjectPool::VeltoAsyncSceneObjectPool(Passkey, std::string address, bool inactiveSource,
                                                     int initialCount, int maxCount)
    : inactiveSource_(inactiveSource),
      currentCount_(initialCount),
      maxCount_(maxCount),
      expandCount_(std::max(1, (maxCount - initialCount) / kExpandDivisor)),
      address_(std::move(address)),
      lastUsedTime_(Now()) {
    totalGatheredInstantiations_.reserve(kGatheredCapacity);
    usingObjects_.reserve(static_cast<std::size_t>(std::max(kMinUsingCapacity, maxCount / kExpandDivisor)));
}

double VeltoAsyncSceneObjectPool::Now() { return Engine::Time::ScaledTime(); }

std::shared_ptr<VeltoAsyncSceneObjectPool> VeltoAsyncSceneObjectPool::CreatePool(std::string _address,
                                                                                 bool _inactiveSource,
                                                                                 int _initialCount, int _maxCount) {
    auto pool = std::make_shared<VeltoAsyncSceneObjectPool>(Passkey{}, std::move(_address), _inactiveSource,
                                                            _initialCount, _maxCount);
    VeltoAsyncSceneObjectPoolLifeManager* manager = nullptr;
    if (VeltoAsyncSceneObjectPoolLifeManager::TryGetSingleton(manager)) manager->Register(pool);
    return pool;
}

Engine::Task<std::shared_ptr<VeltoAsyncSceneObjectPool>> VeltoAsyncSceneObjectPool::CreatePoolAndWait(
    std::string _address, bool _inactiveSource, int _initialCount, int _maxCount) {
    std::shared_ptr<VeltoAsyncSceneObjectPool> pool =
        CreatePool(std::move(_address), _inactiveSource, _initialCount, _maxCount);
    co_await pool->WakeUpAsync();
    co_return pool;
}

Engine::Task<> VeltoAsyncSceneObjectPool::WakeUpAsync() {
    const std::shared_ptr<VeltoAsyncSceneObjectPool> keep = shared_from_this();
    if (isDestroyed_ || !isSleeping_) co_return;
    // Both changes come before the first wait: a second call made during the load returns at once,
    // without waiting for the instances, and the job started below is marked with the new
    // generation.
    isSleeping_ = false;
    ++generation_;
    Engine::SceneObject& rootObject = Engine::SceneObject::Create(kRootNamePrefix + address_);
    rootObject.DontDestroyOnLoad();
    root_ = &rootObject.GetTransform();
    sourceHandle_ = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>(address_);
    lastUsedTime_ = Now();
    co_await PrepareInitialAssetsAsync();
}

Engine::Task<> VeltoAsyncSceneObjectPool::PrepareInitialAssetsAsync() {
    const std::shared_ptr<VeltoAsyncSceneObjectPool> keep = shared_from_this();
    if (IsDoingAsyncJob()) co_return;
    const std::uint32_t generation = generation_;
    BusyFlag busy(preparingGeneration_, generation);
    co_await Engine::WaitAsync(sourceHandle_);
    // Asleep or destroyed meanwhile: this wake-up is over, and nothing may be made for it.
    if (isDestroyed_ || generation != generation_) co_return;
    // The template has to be switched off before the batch is made, because OnInstantiateComplete
    // does not switch off single instances when inactiveSource_ is set.
    if (inactiveSource_) {
        std::shared_ptr<Engine::ObjectTemplate> original = LoadedTemplate();
        if (original->Active()) {
            Engine::Log::Warning(original->Name() + kSwitchedOffWarning);
            original->SetActive(false);
        }
    }
    if (currentCount_ <= 0) co_return;
    Instantiation batch = Engine::Assets::InstantiateAsync(LoadedTemplate(), currentCount_, root_.Get());
    // Listed before the wait: the list is how Sleep finds the batch to cancel it, and how
    // OnInstantiateComplete tells a current batch from a stale one.
    totalGatheredInstantiations_.push_back(batch);
    co_await Engine::WaitAsync(batch);
    OnInstantiateComplete(batch);
    // A batch cut short by a sleep or a destruction is not reported as a failure; only a wake-up
    // that is still current throws.
    if (generation == generation_) ThrowIfFailed(batch);
}

void VeltoAsyncSceneObjectPool::OnInstantiateComplete(const Instantiation& operation) {
    if (!operation.IsValid()) return;
    // Being awake is not enough, as the pool may have slept and woken again while the batch ran.
    // Sleep clears the list, so an operation from before it is no longer found there.
    const bool current =
        !isDestroyed_ && !isSleeping_ &&
        std::find(totalGatheredInstantiations_.begin(), totalGatheredInstantiations_.end(), operation) !=
            totalGatheredInstantiations_.end();
    const std::vector<Engine::Ref<Engine::SceneObject>> made = operation.Result();
    for (const Engine::Ref<Engine::SceneObject>& instance : made) {
        Engine::SceneObject* live = instance.Get();
        if (live == nullptr) continue;
        if (!current) {
            // Made for an earlier wake-up: nobody would ever track it.
            Engine::Destroy(*live);
            continue;
        }
        // The link holds the pool weakly, so instances do not keep it alive; MadeHere reads it
        // when an instance comes back after the pool's destruction.
        live->AddComponent<VeltoAsyncSceneObjectPoolLink>().belongToPool = weak_from_this();
        if (!inactiveSource_) live->SetActive(false);
    }
}

Engine::Task<bool> VeltoAsyncSceneObjectPool::ExpandAssetAsync(int count) {
    const std::shared_ptr<VeltoAsyncSceneObjectPool> keep = shared_from_this();
    // Only an awake pool has a root and a template to grow from.
    if (isDestroyed_ || isSleeping_) co_return false;
    if (IsDoingAsyncJob()) co_return false;
    const std::uint32_t generation = generation_;
    BusyFlag busy(expandingGeneration_, generation);
    // Raised before the waits, so the instances of an expansion cut short by a sleep are made by
    // the next wake-up's batch. The last step may pass the maximum, which then moves up: from 1
    // with a maximum of 12 the step is 2, and going from 11 to 13 makes the maximum 13.
    currentCount_ += count;
    maxCount_ = std::max(maxCount_, currentCount_);
    co_await Engine::WaitAsync(sourceHandle_);
    if (generation != generation_) co_return false;
    Instantiation batch = Engine::Assets::InstantiateAsync(LoadedTemplate(), count, root_.Get());
    totalGatheredInstantiations_.push_back(batch);
    co_await Engine::WaitAsync(batch);
    // Runs before the generation test, since a stale batch may still have made instances that must
    // be destroyed.
    OnInstantiateComplete(batch);
    if (generation != generation_) co_return false;
    ThrowIfFailed(batch);
    co_return true;
}

std::shared_ptr<Engine::ObjectTemplate> VeltoAsyncSceneObjectPool::LoadedTemplate() const {
    std::shared_ptr<Engine::ObjectTemplate> original = sourceHandle_.Result();
    if (!original) {
        throw Engine::AssetOperationError("The object template \"" + address_ +
                                          "\" of the pool could not be loaded: " + sourceHandle_.Error());
    }
    return original;
}

void VeltoAsyncSceneObjectPool::ThrowIfFailed(const Instantiation& operation) const {
    if (!operation.IsValid() || operation.Succeeded()) return;
    throw Engine::AssetOperationError("The object template \"" + address_ +
                                      "\" of the pool could not be instantiated: " + operation.Error());
}

bool VeltoAsyncSceneObjectPool::MadeHere(const Engine::SceneObject& object) const {
    const auto* link = object.GetComponent<VeltoAsyncSceneObjectPoolLink>();
    return link != nullptr && link->belongToPool.lock().get() == this;
}

// Takes any child of the root for an idle instance, so nothing else may be parented there.
Engine::Transform* VeltoAsyncSceneObjectPool::RootWithIdle() const {
    Engine::Transform* root = root_.Get();
    return root != nullptr && root->ChildCount() > 0 ? root : nullptr;
}

Engine::Ref<Engine::SceneObject> VeltoAsyncSceneObjectPool::TakeLastIdle(Engine::Transform& root,
                                                                        Engine::Transform* newParent) {
    Engine::Transform& last = *root.Children().back();
    last.SetParent(newParent, true);
    Engine::SceneObject& taken = last.Owner();
    usingObjects_.push_back(taken.InstanceId());
    return Engine::Ref<Engine::SceneObject>(&taken);
}

bool VeltoAsyncSceneObjectPool::TryGetObject(Engine::Transform* newParent, Engine::Ref<Engine::SceneObject>& result) {
    result.Reset();
    if (isDestroyed_) return false;
    // Set a second ahead, so that a caller that keeps polling holds the pool awake: at time 50 the
    // last use becomes 51, and idle time counts from there.
    lastUsedTime_ = Now() + kTryGetUseSeconds;
    if (isSleeping_) {
        WakeUpAsync().Forget();
        return false;
    }
    if (Engine::Transform* root = RootWithIdle()) {
        result = TakeLastIdle(*root, newParent);
        return true;
    }
    if (currentCount_ < maxCount_) ExpandAssetAsync(expandCount_).Forget();
    return false;
}

Engine::Task<Engine::Ref<Engine::SceneObject>> VeltoAsyncSceneObjectPool::GetObjectAsync(Engine::Transform* newParent) {
    const std::shared_ptr<VeltoAsyncSceneObjectPool> keep = shared_from_this();
    // The parent may be destroyed during the waits; the Ref then gives null where a raw pointer
    // would dangle.
    const Engine::Ref<Engine::Transform> parent(newParent);
    if (isDestroyed_) co_return Engine::Ref<Engine::SceneObject>();
    // At time 50 the last use becomes 1050, so the idle time the life manager computes stays
    // negative during the wait; a successful take sets it back to the real time.
    lastUsedTime_ = Now() + kGetAsyncUseSeconds;
    if (isSleeping_) co_await WakeUpAsync();
    Engine::Transform* root = RootWithIdle();
    if (root == nullptr) {
        if (currentCount_ >= maxCount_) co_return Engine::Ref<Engine::SceneObject>();
        co_await ExpandAssetAsync(expandCount_);
        // The expansion's answer is not used: it may have been refused while another job was
        // filling the root, or cut short by a sleep that removed the root, so the root itself is
        // asked.
        root = isDestroyed_ ? nullptr : RootWithIdle();
        if (root == nullptr) co_return Engine::Ref<Engine::SceneObject>();
    }
    Engine::Ref<Engine::SceneObject> taken = TakeLastIdle(*root, parent.Get());
    lastUsedTime_ = Now();
    co_return taken;
}

void VeltoAsyncSceneObjectPool::ReturnObject(const Engine::Ref<Engine::SceneObject>& result, bool deActive) {
    if (isDestroyed_) {
        // An instance of this pool, left alive, would be tracked by nobody; anything else is not
        // this pool's to end.
        Engine::SceneObject* live = result.Get();
        if (live != nullptr && MadeHere(*live)) Engine::Destroy(*live);
        return;
    }
    // From the back: the instance taken last is the one most often given back first. An empty
    // handle's id, 0, is no instance's.
    const std::int32_t id = result.InstanceId();
    auto it = std::find(usingObjects_.rbegin(), usingObjects_.rend(), id);
    if (id == 0 || it == usingObjects_.rend()) throw std::invalid_argument(NotFromPool(result, address_));
    // A reverse iterator's base() points one element further on, hence the extra step: with ids 7,
    // 9, 4 and 9 returned, it.base() is at 4 and next(it).base() at 9.
    usingObjects_.erase(std::next(it).base());
    Engine::SceneObject* live = result.Get();
    // The taker has already destroyed the instance. Its id had to go first, as one left in the
    // list would keep the pool from sleeping.
    if (live == nullptr) return;
    if (deActive) live->SetActive(false);
    PutUnderRoot(*live);
}

void VeltoAsyncSceneObjectPool::PutUnderRoot(Engine::SceneObject& live) {
    if (Engine::Transform* root = root_.Get()) {
        live.GetTransform().SetParent(root, true);
    } else {
        Engine::Destroy(live);  // the root went with the scene; nothing could hold the instance
    }
}

void VeltoAsyncSceneObjectPool::ReturnAllObject(bool deActive) {
    if (isDestroyed_) return;
    // Switching off and re-parenting run the instances' callbacks, which may take or give back
    // instances: walk a copy, and forget only the instances walked.
    std::vector<std::int32_t> walked = usingObjects_;
    if (deActive) {
        for (const std::int32_t id : walked) {
            if (Engine::SceneObject* live = Engine::SceneObject::FindByInstanceId(id)) live->SetActive(false);
        }
    }
    for (const std::int32_t id : walked) {
        if (Engine::SceneObject* live = Engine::SceneObject::FindByInstanceId(id)) PutUnderRoot(*live);
    }
    // The comparison depends on order, so sorting waits until after it. With 3, 8, 5 walked and 9
    // taken by a callback meanwhile, the lists differ and the removal leaves 9 alone.
    if (walked == usingObjects_) {
        usingObjects_.clear();
        return;
    }
    std::sort(walked.begin(), walked.end());
    std::erase_if(usingObjects_,
                  [&](std::int32_t id) { return std::binary_search(walked.begin(), walked.end(), id); });
}

void VeltoAsyncSceneObjectPool::CancelPendingInstantiations() {
    for (const Instantiation& operation : totalGatheredInstantiations_) {
        if (operation.IsValid() && !operation.IsDone()) operation.Cancel();
    }
}

void VeltoAsyncSceneObjectPool::Sleep() {
    if (isDestroyed_ || !usingObjects_.empty() || isSleeping_) return;
    isSleeping_ = true;
    // Comes before the cancelling, so that a coroutine resumed by it finds its generation out of
    // date.
    ++generation_;
    ReturnAllObject(true);
    CancelPendingInstantiations();
    if (Engine::Transform* root = root_.Get()) Engine::Destroy(root->Owner());
    root_.Reset();
    if (sourceHandle_.IsValid()) Engine::Assets::Release(sourceHandle_);
    sourceHandle_ = TemplateLoad();
    usingObjects_.clear();
    totalGatheredInstantiations_.clear();
}

void VeltoAsyncSceneObjectPool::DestroyAndRelease(bool isQuitEditor) {
    if (isDestroyed_) return;
    // The life manager's list may hold the last owner, and it lets go below.
    const std::shared_ptr<VeltoAsyncSceneObjectPool> keep = shared_from_this();
    if (!isSleeping_) {
        // Has to run while isDestroyed_ is still false and the root still stands: ReturnAllObject
        // does nothing on a destroyed pool, and without a root it would destroy the instances one
        // by one.
        if (!isQuitEditor) ReturnAllObject(false);  // destroyed with the root
        CancelPendingInstantiations();
        if (Engine::Transform* root = root_.Get()) Engine::Destroy(root->Owner());
        if (sourceHandle_.IsValid()) Engine::Assets::Release(sourceHandle_);
    }
    sourceHandle_ = TemplateLoad();
    root_.Reset();
    usingObjects_ = {};
    totalGatheredInstantiations_ = {};
    isDestroyed_ = true;
    isSleeping_ = false;
    ++generation_;
    VeltoAsyncSceneObjectPoolLifeManager* manager = nullptr;
    if (VeltoAsyncSceneObjectPoolLifeManager::TryGetSingleton(manager)) manager->Unregister(*this);
}

bool VeltoAsyncSceneObjectPool::HasNoBeenUsedForSomeTime(double currentGameTime, double elastic) const {
    // Strictly more than elastic: with a last use at 51 and an elastic of 30, time 81 gives false
    // and 82 true. A last use still ahead of now gives a negative difference.
    return elastic < currentGameTime - lastUsedTime_;
}

}  // namespace GameCode::Core
