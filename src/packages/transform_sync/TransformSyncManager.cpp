/*
 * Keeps follower data in index-aligned containers, with a map from the follower's instance id to
 * its index. Follow appends one entry to each container; stopping moves the last entry into the
 * gap, so indices are not stable. In each late tick, invalid follows are dropped on the calling
 * thread first, then one job copies target poses into buffers and a dependent job writes them to
 * the followers. Receivers may call back into the manager while follows are being dropped, so
 * removal finishes its bookkeeping before telling them.
 */
#include "src/packages/transform_sync/TransformSyncManager.h"

#include <span>
#include <utility>

#include "engine/core/Log.h"
#include "engine/jobs/TransformParallelFor.h"
#include "engine/tasks/TaskWaits.h"
#include "src/packages/transform_sync/OrdinaryTransform.h"

namespace VorirUvazu::TransformSync {
namespace {

struct ReadTargetsJob {
    std::span<glm::vec3> positions;
    std::span<glm::quat> rotations;
    void Execute(int index, Engine::TransformAccess target) const {
        const auto i = static_cast<std::size_t>(index);
        positions[i] = target.Position();
        rotations[i] = target.Rotation();
    }
};

struct WriteFollowersJob {
    std::span<const glm::vec3> positions;
    std::span<const glm::quat> rotations;
    std::span<const TransformSyncManager::FollowInfo> information;
    void Execute(int index, Engine::TransformAccess follower) const {
        const auto i = static_cast<std::size_t>(index);
        const TransformSyncManager::FollowInfo& info = information[i];
        // GLM takes w first, so this is the identity rotation. The offset is not turned by the
        // target: a target at (1, 0, 0) with offset (0, 2, 0) puts the follower at (1, 2, 0)
        // whatever its rotation.
        const glm::quat rotation = info.alwaysYUp ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : rotations[i];
        follower.SetPositionAndRotation(positions[i] + info.worldSpaceOffset, rotation);
    }
};

template <typename T>
void SwapBack(std::vector<T>& items, std::size_t index) {
    // The last element needs no move and is simply popped. Order is not kept, matching
    // RemoveAtSwapBack on the other containers.
    if (index + 1 != items.size()) items[index] = std::move(items.back());
    items.pop_back();
}

}  // namespace

void TransformSyncManager::CreateContainers() {
    constexpr auto capacity = static_cast<std::size_t>(InitialCapacity);
    mapping.reserve(capacity);
    targetCaches.reserve(capacity);
    receivers.reserve(capacity);
    followTransform = Engine::TransformAccessArray(capacity);
    targetTransform = Engine::TransformAccessArray(capacity);
    instanceIDCache = Engine::NativeList<std::int32_t>(capacity, Engine::Allocator::Persistent);
    information = Engine::NativeList<FollowInfo>(capacity, Engine::Allocator::Persistent);
    positions = Engine::NativeList<glm::vec3>(capacity, Engine::Allocator::Persistent);
    rotations = Engine::NativeList<glm::quat>(capacity, Engine::Allocator::Persistent);
}

Engine::Task<void> TransformSyncManager::InitAsync() {
    // Runs before the first suspension, so follows can be registered while set-up still waits for
    // the next frame; ticking starts only after that.
    CreateContainers();
    co_await Engine::NextFrame();
}

void TransformSyncManager::InitSyncInEditor() { CreateContainers(); }

void TransformSyncManager::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    mapping = {};
    targetCaches = {};
    receivers = {};
    // The guards let this run when the containers were never created. Receivers are not told about
    // follows discarded here.
    if (instanceIDCache.IsCreated()) instanceIDCache.Dispose();
    if (information.IsCreated()) information.Dispose();
    if (positions.IsCreated()) positions.Dispose();
    if (rotations.IsCreated()) rotations.Dispose();
    if (followTransform.IsCreated()) followTransform.Dispose();
    if (targetTransform.IsCreated()) targetTransform.Dispose();
}

void TransformSyncManager::Follow(Engine::Transform& transform, Engine::Transform& targetTransform_,
                                  bool alwaysYUp, const glm::vec3& worldSpaceOffset,
                                  IStopFollowCallbackReceiver* receiver) {
    auto wrapped = std::make_shared<OrdinaryTransform>(targetTransform_);
    // Bound before the pointer is moved away; the wrapper stays at the same address, and the cache
    // entry then owns it.
    ITransformTarget& target = *wrapped;
    FollowTarget(transform, target, std::move(wrapped), alwaysYUp, worldSpaceOffset, receiver);
}

void TransformSyncManager::Follow(Engine::Transform& transform, ITransformTarget& target, bool alwaysYUp,
                                  const glm::vec3& worldSpaceOffset, IStopFollowCallbackReceiver* receiver) {
    FollowTarget(transform, target, nullptr, alwaysYUp, worldSpaceOffset, receiver);
}

void TransformSyncManager::FollowTarget(Engine::Transform& transform, ITransformTarget& target,
                                        std::shared_ptr<ITransformTarget> owned, bool alwaysYUp,
                                        const glm::vec3& worldSpaceOffset, IStopFollowCallbackReceiver* receiver) {
    // Without containers, before set-up or after release, the request is dropped silently.
    if (!followTransform.IsCreated()) return;
    const std::int32_t key = transform.InstanceId();
    if (mapping.contains(key)) {
        Engine::Log::Error(kFollowTwiceError);
        return;
    }
    // Refused here: an empty entry would read as the origin and drag the follower there.
    const Engine::Ref<Engine::Transform> followed = target.GetTransform();
    const Engine::Transform* followedTransform = followed.Get();
    if (followedTransform == nullptr) {
        Engine::Log::Error(kNoTargetTransformError);
        return;
    }
    // The life flag is shared with the receiver, so it can still be read after the receiver is
    // destroyed.
    receivers.push_back(receiver ? Receiver{receiver, receiver->ReceiverLife()} : Receiver{});
    followTransform.Add(&transform);
    targetTransform.Add(followed);
    // Seeds the buffers to keep their length equal to the other containers; the read job
    // overwrites the values each tick.
    positions.Add(followedTransform->Position());
    rotations.Add(followedTransform->Rotation());
    instanceIDCache.Add(key);
    information.Add(FollowInfo{alwaysYUp, worldSpaceOffset});
    // The size before the push is the new index: with two follows registered, the third gets 2.
    mapping[key] = static_cast<std::int32_t>(targetCaches.size());
    const std::int32_t hash = target.GetTargetHashCode();
    targetCaches.push_back(TargetCache{&target, target.TargetLife(), std::move(owned), hash});
}

void TransformSyncManager::StopFollow(Engine::Transform& transform, bool muteCallback) {
    const auto found = mapping.find(transform.InstanceId());
    if (found == mapping.end()) return;
    const auto index = static_cast<std::size_t>(found->second);
    // StopAt does not erase the stopped follower's own key, so callers must do it first, while the
    // index is still known.
    mapping.erase(found);
    StopAt(index, muteCallback);
}

int TransformSyncManager::IndexOf(const Engine::Transform& transform) const {
    const auto found = mapping.find(transform.InstanceId());
    return found == mapping.end() ? -1 : found->second;
}

void TransformSyncManager::StopAt(std::size_t index, bool muteCallback) {
    // Taken out before the swap overwrites its slot, because it is called at the end.
    const Receiver receiver = std::move(receivers[index]);
    SwapBack(receivers, index);
    followTransform.RemoveAtSwapBack(index);
    targetTransform.RemoveAtSwapBack(index);
    positions.RemoveAtSwapBack(index);
    rotations.RemoveAtSwapBack(index);
    instanceIDCache.RemoveAtSwapBack(index);
    SwapBack(targetCaches, index);
    information.RemoveAtSwapBack(index);
    // Repoints the follower that was moved. With four entries, removing index 1 brings entry 3 to
    // 1 and its mapping changes from 3 to 1; removing index 3 moves nothing, so the test fails.
    if (index < targetCaches.size()) mapping[instanceIDCache[index]] = static_cast<std::int32_t>(index);
    ++removals_;

    // The null test must come before the life flag, which is itself null when no receiver was
    // given.
    if (muteCallback || receiver.receiver == nullptr || !*receiver.life) return;
    try {
        receiver.receiver->OnTransformFollowEnd();
    } catch (...) {
        // A throwing receiver is logged so that the remaining followers are still processed.
        Engine::Log::CurrentException();
    }
}

bool TransformSyncManager::IsFollowValid(std::size_t index) const {
    // A follower destroyed meanwhile is dropped rather than kept (and written) forever.
    if (!followTransform.Get(index)) return false;
    const TargetCache& cache = targetCaches[index];
    // The flag is tested before the target pointer is used, as the pointer may dangle once the
    // target is destroyed.
    return *cache.life && cache.target->IsValid(cache.hash);
}

void TransformSyncManager::DropInvalidFollowers() {
    std::size_t index = 0;
    while (index < targetCaches.size()) {
        if (IsFollowValid(index)) {
            ++index;
            continue;
        }
        mapping.erase(instanceIDCache[index]);
        const std::uint64_t before = removals_;
        // The index is not advanced, because the entry swapped into this place has not been
        // checked yet.
        StopAt(index, false);
        // A receiver that stopped others may have moved an unchecked follower below index.
        if (removals_ != before + 1) index = 0;
    }
}

void TransformSyncManager::MoveFollowers() {
    if (targetCaches.empty()) return;
    // The write job depends on this handle, so it sees this frame's poses. The spans borrow the
    // lists, which must not grow or shrink until Complete returns.
    const Engine::JobHandle read = Engine::TransformParallelFor::ScheduleReadOnly(
        ReadTargetsJob{positions.AsSpan(), rotations.AsSpan()}, targetTransform, kReadBatch);
    const Engine::JobHandle write = Engine::TransformParallelFor::Schedule(
        WriteFollowersJob{positions.AsSpan(), rotations.AsSpan(), information.AsSpan()}, followTransform, read);
    write.Complete();
}

void TransformSyncManager::SingletonLateTick(float /*deltaTime*/) {
    // Must come first, so the jobs run on follows that have just passed the validity check.
    DropInvalidFollowers();
    MoveFollowers();
}

}  // namespace VorirUvazu::TransformSync
