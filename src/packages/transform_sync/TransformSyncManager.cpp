/*
 * Each follow is one row spread over parallel containers, and `mapping` finds the row from the
 * follower's instance id. FollowTarget checks everything first and then appends a whole row;
 * StopAt removes one by moving the last row into the gap, so row numbers are not stable and
 * pending stops are kept by id. The late tick first asks the game-code targets, then runs a read
 * job that fills positions, rotations and validity flags, and a write job that depends on it.
 * Stops found on the way wait in `pendingStops_` until no loop or job uses the rows.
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

// Constant-time removal that gives up order: removing index 0 from {a, b, c} leaves {c, b}. The
// test avoids moving the last element onto itself. The index must be below the size.
template <typename T>
void SwapBack(std::vector<T>& items, std::size_t index) {
    if (index + 1 != items.size()) items[index] = std::move(items.back());
    items.pop_back();
}

}  // namespace

// Flags arrive as 1. A game-code target has no `ordinary` and no `ownedObject`, takes neither
// branch and keeps its 1, since DropInvalidGameTargets has already judged it.
struct TransformSyncManager::ReadTargetsJob {
    std::span<glm::vec3> positions;
    std::span<glm::quat> rotations;
    std::span<const TargetCache> caches;
    std::span<std::uint8_t> valid;
    void Execute(int index, Engine::TransformAccess target) const {
        const auto i = static_cast<std::size_t>(index);
        positions[i] = target.Position();
        rotations[i] = target.Rotation();
        // Only reads engine state; game-code targets were asked before the jobs.
        const TargetCache& cache = caches[i];
        // The transform is tested first because `ownedObject` is a raw pointer that may be read
        // only while that transform lives.
        if (cache.ownedObject != nullptr) {
            // The wrapper's own check through four more scattered reads gives the same answer.
            valid[i] = target.IsValid() && cache.ownedObject->ActiveInHierarchy() ? 1 : 0;
        } else if (cache.ordinary != nullptr) {
            // An OrdinaryTransform passed in by a caller is not kept alive by the manager, so its
            // life flag must be read before the object is touched.
            valid[i] = *cache.life && cache.ordinary->IsValid(cache.hash) ? 1 : 0;
        }
    }
};

// Must run after the read job, whose positions and flags it consumes. A target at (1, 0, 3) with
// offset (0, 2, 0) puts the follower at (1, 2, 3) however the target is turned, because the offset
// is never rotated.
struct TransformSyncManager::WriteFollowersJob {
    std::span<const glm::vec3> positions;
    std::span<const glm::quat> rotations;
    std::span<const FollowInfo> information;
    std::span<std::uint8_t> valid;
    void Execute(int index, Engine::TransformAccess follower) const {
        const auto i = static_cast<std::size_t>(index);
        // A follower destroyed meanwhile is dropped rather than kept (and written) forever.
        if (valid[i] == 0 || !follower.IsValid()) {
            valid[i] = 0;
            return;
        }
        const FollowInfo& info = information[i];
        // glm takes w first, so this is the identity: with `alwaysYUp` the follower ignores the
        // target's heading as well as its tilt.
        const glm::quat rotation = info.alwaysYUp ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : rotations[i];
        follower.SetPositionAndRotation(positions[i] + info.worldSpaceOffset, rotation);
    }
};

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

// The containers are made before the wait, so follows can register during it; they start to move
// once the base marks the instance ready and its late tick runs.
Engine::Task<void> TransformSyncManager::InitAsync() {
    CreateContainers();
    co_await Engine::NextFrame();
}

void TransformSyncManager::InitSyncInEditor() { CreateContainers(); }

// Drops all follows without telling their receivers. The IsCreated tests let it run even when
// set-up never made the containers.
void TransformSyncManager::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    mapping = {};
    targetCaches = {};
    receivers = {};
    gameTargetCount_ = 0;
    pendingStops_ = {};
    validThisTick_ = {};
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
    // The reference is taken before `wrapped` is moved from; dereferencing it inside the call
    // would depend on argument evaluation order.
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
    if (!followTransform.IsCreated()) return;
    const std::int32_t key = transform.InstanceId();
    if (mapping.contains(key)) {
        Engine::Log::Error(kFollowTwiceError);
        return;
    }
    // Everything game code can throw from is asked before the first row is added.
    const Engine::Ref<Engine::Transform> followed = target.GetTransform();
    if (!followed) {
        // Refused: an empty entry would read as the origin and drag the follower there.
        Engine::Log::Error(kNoTargetTransformError);
        return;
    }
    const std::int32_t hash = target.GetTargetHashCode();
    // Those calls may have started this very follow, or destroyed the target meanwhile.
    if (mapping.contains(key)) {
        Engine::Log::Error(kFollowTwiceError);
        return;
    }
    const Engine::Transform* followedTransform = followed.Get();
    if (followedTransform == nullptr) {
        Engine::Log::Error(kNoTargetTransformError);
        return;
    }
    // Decided by the target's real type, so an OrdinaryTransform given through the
    // ITransformTarget overload is also checked in the read job.
    auto* ordinary = dynamic_cast<OrdinaryTransform*>(&target);
    receivers.push_back(receiver ? Receiver{receiver, receiver->ReceiverLife()} : Receiver{});
    followTransform.Add(&transform);
    targetTransform.Add(followed);
    positions.Add(followedTransform->Position());
    rotations.Add(followedTransform->Rotation());
    instanceIDCache.Add(key);
    information.Add(FollowInfo{alwaysYUp, worldSpaceOffset});
    // The size before the push below is the new row's index: with 3 rows present, the new one is
    // row 3.
    mapping[key] = static_cast<std::int32_t>(targetCaches.size());
    // The owned wrapper follows the transform it was made for under that transform's id.
    const bool ownedWrapper = owned != nullptr && ordinary != nullptr && hash == ordinary->instanceID &&
                              ordinary->transform.Get() == followedTransform;
    const Engine::SceneObject* ownedObject = ownedWrapper ? &followedTransform->Owner() : nullptr;
    targetCaches.push_back(TargetCache{&target, target.TargetLife(), std::move(owned), hash, ordinary, ownedObject});
    if (ordinary == nullptr) ++gameTargetCount_;
}

// Removing a row during the walk would move the last row into a place already passed, and that row
// would miss its check. If a follower is queued twice, the first entry removes it and decides the
// muting; the second finds nothing.
void TransformSyncManager::StopFollow(Engine::Transform& transform, bool muteCallback) {
    if (walkDepth_ > 0) {
        pendingStops_.push_back({transform.InstanceId(), muteCallback});
        return;
    }
    StopById(transform.InstanceId(), muteCallback);
}

void TransformSyncManager::StopById(std::int32_t instanceId, bool muteCallback) {
    const auto found = mapping.find(instanceId);
    if (found == mapping.end()) return;
    const auto index = static_cast<std::size_t>(found->second);
    // Erased before the receiver is called, so the callback may start a new follow for the same
    // transform.
    mapping.erase(found);
    StopAt(index, muteCallback);
}

int TransformSyncManager::IndexOf(const Engine::Transform& transform) const {
    const auto found = mapping.find(transform.InstanceId());
    return found == mapping.end() ? -1 : found->second;
}

void TransformSyncManager::StopAt(std::size_t index, bool muteCallback) {
    // Taken out first, because the swap below overwrites this slot while the callback still needs
    // it.
    const Receiver receiver = std::move(receivers[index]);
    if (targetCaches[index].ordinary == nullptr) --gameTargetCount_;
    SwapBack(receivers, index);
    followTransform.RemoveAtSwapBack(index);
    targetTransform.RemoveAtSwapBack(index);
    positions.RemoveAtSwapBack(index);
    rotations.RemoveAtSwapBack(index);
    instanceIDCache.RemoveAtSwapBack(index);
    SwapBack(targetCaches, index);
    information.RemoveAtSwapBack(index);
    // `instanceIDCache` is already swapped, so it names the row that moved in. Removing row 0 of 3
    // maps the former row 2 to 0; removing row 2 leaves size 2 and nothing to remap.
    if (index < targetCaches.size()) mapping[instanceIDCache[index]] = static_cast<std::int32_t>(index);

    if (muteCallback || receiver.receiver == nullptr || !*receiver.life) return;
    try {
        receiver.receiver->OnTransformFollowEnd();
    } catch (...) {
        Engine::Log::CurrentException();
    }
}

void TransformSyncManager::StopPending() {
    // A receiver called here may stop or start follows itself; each stop is found by id.
    for (std::size_t k = 0; k < pendingStops_.size(); ++k) {
        const PendingStop stop = pendingStops_[k];
        StopById(stop.instanceId, stop.muteCallback);
    }
    pendingStops_.clear();
}

void TransformSyncManager::DropInvalidGameTargets() {
    if (gameTargetCount_ == 0) return;
    ++walkDepth_;
    try {
        // A check may start follows (rows are appended, and checked too); stops wait.
        for (std::size_t i = 0; i < targetCaches.size(); ++i) {
            if (targetCaches[i].ordinary != nullptr) continue;
            // Copied out because IsValid may start a follow, and the append can reallocate
            // `targetCaches`.
            const std::int32_t id = instanceIDCache[i];
            ITransformTarget* target = targetCaches[i].target;
            const std::int32_t hash = targetCaches[i].hash;
            // The life flag comes before the call, so a destroyed target is never asked.
            const bool valid = followTransform.Get(i) && *targetCaches[i].life && target->IsValid(hash);
            if (!valid) pendingStops_.push_back({id, false});
        }
    } catch (...) {
        // The walk must be closed and the stops already noted carried out before the exception
        // leaves; the followers are not moved in that tick.
        --walkDepth_;
        StopPending();
        throw;
    }
    --walkDepth_;
    StopPending();
}

// The jobs hold spans into the row containers, so no row may be added or removed until Complete
// returns.
void TransformSyncManager::MoveFollowers() {
    const std::size_t count = targetCaches.size();
    if (count == 0) return;
    validThisTick_.assign(count, 1);
    const std::span<std::uint8_t> valid(validThisTick_);
    const Engine::JobHandle read = Engine::TransformParallelFor::ScheduleReadOnly(
        ReadTargetsJob{positions.AsSpan(), rotations.AsSpan(), targetCaches, valid}, targetTransform, kReadBatch);
    const Engine::JobHandle write = Engine::TransformParallelFor::Schedule(
        WriteFollowersJob{positions.AsSpan(), rotations.AsSpan(), information.AsSpan(), valid}, followTransform, read);
    // Waiting for the write job also covers the read job it depends on.
    write.Complete();
    for (std::size_t i = 0; i < count; ++i) {
        // Only noted here, since stopping at once would reorder the rows that `valid` is still
        // indexed by.
        if (valid[i] == 0) pendingStops_.push_back({instanceIDCache[i], false});
    }
    StopPending();
}

void TransformSyncManager::SingletonLateTick(float /*deltaTime*/) {
    DropInvalidGameTargets();
    MoveFollowers();
}

}  // namespace VorirUvazu::TransformSync
