/*
 * Keeps the records of the bullet simulation around the tick: set-up and release, registration,
 * removal, requests for single bullets, and the reorder of rows. A bullet's place is recorded
 * twice, in its own index and in its shared JobBulletLife (owner, list, slot); follow, explosion
 * and prediction calls act only where both agree. While gameCallDepth_ is above zero,
 * registrations, removals and those requests queue up, and they later run in order through the
 * same public methods. Containers must exist before a bullet can register, and release cuts the
 * held bullets loose.
 */
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletJobSystemTick.h"

#include <algorithm>
#include <span>

#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/tasks/TaskWaits.h"

namespace BulletJob {


float BulletJobSystem::SceneTime() { return static_cast<float>(Engine::Time::TimeSinceSceneLoad()); }

// The sizes are only starting capacities; every list starts empty. containersCreated_ is set last,
// because registration, destruction notes and release all test it and must not meet a half-built
// set.
void BulletJobSystem::CreateContainers() {
    targetTransforms = Engine::TransformAccessArray(kInitialBullets);
    bulletTransforms = Engine::TransformAccessArray(kInitialBullets);
    headingPositionFallback = Engine::NativeList<glm::vec3>(kInitialBullets, Engine::Allocator::Persistent);
    spawnPosition = Engine::NativeList<glm::vec3>(kInitialBullets, Engine::Allocator::Persistent);
    bulletInfos = Engine::NativeList<BulletInfo>(kInitialBullets, Engine::Allocator::Persistent);
    calculationMark = Engine::NativeList<DirtyType>(kInitialBullets, Engine::Allocator::Persistent);
    aliveBullets.reserve(kInitialBullets);
    fadingOutTimer = Engine::NativeList<glm::vec2>(kInitialBullets, Engine::Allocator::Persistent);
    fadingOutBullets.reserve(kInitialBullets);
    explosionQueue.reserve(kInitialQueue);
    aliveTargets.reserve(kInitialBullets);
    tempRemovalCache.reserve(kInitialQueue);
    manuallyExplosionCacheIndex.reserve(kInitialManualExplosions);
    predicationCacheIndex.reserve(kInitialQueue);
    predicationIndicatorTransforms = Engine::TransformAccessArray(kInitialQueue);
    // A bullet that registers as already fading takes its start time from this field, so it needs
    // a real value before the first tick has run.
    currentGameTime = SceneTime();
    memoryOrder_.Clear();
    containersCreated_ = true;
}

void BulletJobSystem::InitSyncInEditor() { CreateContainers(); }

Engine::Task<void> BulletJobSystem::InitAsync() {
    // Made before the wait, so registration works during that frame already.
    CreateContainers();
    co_await Engine::NextFrame();
}

// A second call returns at once. The flag drops first, so registrations and destruction notes that
// arrive from here on are ignored. The owners are cleared while the lists still hold the handles
// that lead to them. Deferred calls are discarded, not run.
void BulletJobSystem::ReleaseMemory(bool /*isQuitingPlayMode*/) {
    if (!containersCreated_) return;
    containersCreated_ = false;
    // Bullets keep their index, but no longer point at this system.
    for (const auto* set : {&aliveBullets, &fadingOutBullets}) {
        for (const JobBulletRef& bullet : *set) bullet.Life()->owner = nullptr;
    }
    aliveBullets = {};
    fadingOutBullets = {};
    explosionQueue = {};
    aliveTargets = {};
    tempRemovalCache = {};
    manuallyExplosionCacheIndex = {};
    predicationCacheIndex = {};
    deferredCalls_ = {};
    replayedCalls_ = {};
    destroyedBullets_ = {};
    memoryOrder_.Clear();
    headingPositionFallback.Dispose();
    spawnPosition.Dispose();
    bulletInfos.Dispose();
    calculationMark.Dispose();
    fadingOutTimer.Dispose();
    targetTransforms.Dispose();
    bulletTransforms.Dispose();
    predicationIndicatorTransforms.Dispose();
    tickStorage_ = {};  // a tick running now frees its loan when it ends
}

void BulletJobSystem::Defer(DeferredCall call) { deferredCalls_.push_back(std::move(call)); }

// Works through the queue in rounds: the swap empties deferredCalls_, so a call deferred during a
// replay lands there and does not grow the list being walked. The next round takes it, until
// nothing is left.
void BulletJobSystem::RunDeferredCalls() {
    // A replayed registration runs this again: the outer walk picks up whatever it adds.
    if (replaying_) return;
    replaying_ = true;
    try {
        while (!deferredCalls_.empty()) {
            std::swap(deferredCalls_, replayedCalls_);
            for (const DeferredCall& call : replayedCalls_) Replay(call);
            replayedCalls_.clear();
        }
    } catch (...) {
        // The rest of the current round is dropped with the exception, while calls queued during
        // it stay in deferredCalls_ for the next run. Resetting replaying_ matters, since
        // otherwise no later run would start.
        replayedCalls_.clear();
        replaying_ = false;
        throw;
    }
    replaying_ = false;
}

// Goes through the public methods, so each call is checked against the state at replay and not at
// the time it was made. Register followed by Explode from one callback therefore works: the first
// gives the bullet its slot, and the second finds it.
void BulletJobSystem::Replay(const DeferredCall& call) {
    IJobBullet* bullet = call.bullet.Get();
    if (bullet == nullptr) return;  // destroyed meanwhile
    using Kind = DeferredCall::Kind;
    switch (call.kind) {
        case Kind::Register:
            RegisterBullet(*bullet);
            break;
        case Kind::Unregister:
            UnregisterBullet(*bullet);
            break;
        case Kind::FollowTransform:
            SetBulletFollowStatus(*bullet, call.transform, call.heading);
            break;
        case Kind::FollowTarget:
            // The target is held as a raw pointer, so the shared life flag has to be read before
            // the pointer is used.
            if (*call.targetLife) SetBulletFollowStatus(*bullet, *call.target, call.heading);
            break;
        case Kind::Explode:
            ExplodeManually(*bullet, call.destroyBullet);
            break;
        case Kind::Predict:
            RequestPredication(*bullet, call.mask, call.transform);
            break;
    }
}

// Runs from a destructor, possibly in the middle of a loop over the rows, so it only stores the
// life record. That record is shared and outlives the bullet, and it still names the slot to
// remove.
void BulletJobSystem::NoteBulletDestroyed(const std::shared_ptr<JobBulletLife>& life) {
    if (containersCreated_) destroyedBullets_.push_back(life);
}

void BulletJobSystem::DropDestroyedBullets() {
    // Walked by index and with a copied pointer, because a removal calls SetBulletIndex on the
    // bullet that fills the hole, and a bullet destroyed in there would append to this list.
    for (std::size_t k = 0; k < destroyedBullets_.size(); ++k) {
        const std::shared_ptr<JobBulletLife> life = destroyedBullets_[k];
        // A bullet that was unregistered before its destruction has no owner and slot -1, so there
        // is nothing left to remove.
        if (life->owner != this || life->slot < 0) continue;
        if (life->fading) {
            RemoveFadingSlot(life->slot);
        } else {
            RemoveAliveSlot(life->slot);
        }
    }
    destroyedBullets_.clear();
}

namespace {

constexpr int kReorderBatch = 4096;

/// Row k of every per-bullet list takes row order[k], through scratch lists: a gather pass,
/// then a copy back (bullets are moved, and the caller swaps their lists instead).
struct GatherRows {
    std::span<const int> order;
    std::span<const BulletJobSystem::BulletInfo> infos;
    std::span<BulletJobSystem::BulletInfo> infosOut;
    std::span<const BulletJobSystem::DirtyType> marks;
    std::span<BulletJobSystem::DirtyType> marksOut;
    std::span<const glm::vec3> spawns;
    std::span<glm::vec3> spawnsOut;
    std::span<const glm::vec3> headings;
    std::span<glm::vec3> headingsOut;
    std::span<JobBulletRef> bullets;
    std::span<JobBulletRef> bulletsOut;

    void Execute(int k) const {
        const auto to = static_cast<std::size_t>(k);
        const auto from = static_cast<std::size_t>(order[to]);
        infosOut[to] = infos[from];
        marksOut[to] = marks[from];
        spawnsOut[to] = spawns[from];
        headingsOut[to] = headings[from];
        bulletsOut[to] = std::move(bullets[from]);
    }
};

// Runs after the handles have been swapped into their new order, so handle k leads to the life
// record whose slot must become k. Each bullet has its own record, so workers do not write to the
// same one. The bullet's own index is game code and is left to the main thread.
struct CopyRowsBack {
    std::span<BulletJobSystem::BulletInfo> infos;
    std::span<const BulletJobSystem::BulletInfo> infosIn;
    std::span<BulletJobSystem::DirtyType> marks;
    std::span<const BulletJobSystem::DirtyType> marksIn;
    std::span<glm::vec3> spawns;
    std::span<const glm::vec3> spawnsIn;
    std::span<glm::vec3> headings;
    std::span<const glm::vec3> headingsIn;
    std::span<const JobBulletRef> bullets;  ///< already in their new order

    void Execute(int k) const {
        const auto i = static_cast<std::size_t>(k);
        infos[i] = infosIn[i];
        marks[i] = marksIn[i];
        spawns[i] = spawnsIn[i];
        headings[i] = headingsIn[i];
        bullets[i].Life()->slot = k;
    }
};

}  // namespace

// Gathers into scratch, swaps the handle lists, copies the plain rows back, then tells the bullets
// their new indices. Both transform lists take the same permutation, since one index must name the
// same bullet in every array.
void BulletJobSystem::ReorderAliveBullets() {
    if (!memoryOrder_.TakeReorder(reorder_)) return;
    const std::size_t count = aliveBullets.size();
    const auto rows = static_cast<int>(count);
    infoScratch_.resize(count);
    markScratch_.resize(count);
    spawnScratch_.resize(count);
    headingScratch_.resize(count);
    reorderBullets_.resize(count);
    // No game code runs here: the rows move on the workers, the transform lists meanwhile here.
    CompletedOnExit gathered;
    gathered.handle = Engine::JobScheduler::ScheduleParallelFor(
        GatherRows{reorder_, bulletInfos.AsSpan(), infoScratch_, calculationMark.AsSpan(), markScratch_,
                   spawnPosition.AsSpan(), spawnScratch_, headingPositionFallback.AsSpan(), headingScratch_,
                   aliveBullets, reorderBullets_},
        rows, kReorderBatch);
    bulletTransforms.Permute(reorder_);
    targetTransforms.Permute(reorder_);
    // The gather moves handles from aliveBullets into reorderBullets_, so it must be finished
    // before the two are swapped. The copy pass below relies on the swapped order.
    gathered.handle.Complete();
    aliveBullets.swap(reorderBullets_);
    // The system's own records first, so that a bullet's setter that throws leaves nothing
    // inconsistent on this side.
    CompletedOnExit copied;
    copied.handle = Engine::JobScheduler::ScheduleParallelFor(
        CopyRowsBack{bulletInfos.AsSpan(), infoScratch_, calculationMark.AsSpan(), markScratch_, spawnPosition.AsSpan(),
                     spawnScratch_, headingPositionFallback.AsSpan(), headingScratch_, aliveBullets},
        rows, kReorderBatch);
    memoryOrder_.Reordered(reorder_);
    copied.handle.Complete();
    // After the swap this holds the emptied handles of the old order; clearing it keeps the
    // capacity for the next reorder.
    reorderBullets_.clear();
    // SetBulletIndex is game code. Under this scope a registration or removal it makes is
    // deferred, so the rows stay put during the walk.
    GameCallScope scope(*this);
    for (std::size_t k = 0; k < aliveBullets.size(); ++k) {
        PrefetchAliveBullet(k + kPrefetchAhead);
        PrefetchAliveLives(k + kPrefetchAhead / 2);
        // A bullet whose row did not move already has the right index and needs no call.
        if (reorder_[k] == static_cast<int>(k)) continue;
        if (IJobBullet* live = aliveBullets[k].Get()) live->SetBulletIndex(static_cast<int>(k));
    }
}

// An index of -1 means removed: the owner is cleared and the slot becomes -1. The life record is
// written before the setter is called, so it is already right if the setter throws or calls back.
// A bullet that is already destroyed gets only the record update.
void BulletJobSystem::SetIndex(const JobBulletRef& bullet, int index, bool fading) {
    JobBulletLife& life = *bullet.Life();
    life.owner = index >= 0 ? this : nullptr;
    life.fading = fading;
    life.slot = index;
    if (IJobBullet* live = bullet.Get()) live->SetBulletIndex(index);
}

void BulletJobSystem::RegisterBullet(IJobBullet& bullet) {
    if (!containersCreated_) return;
    if (gameCallDepth_ > 0) {
        Defer({.kind = DeferredCall::Kind::Register, .bullet = JobBulletRef(bullet)});
        return;
    }
    RegisterNow(bullet);
    // GetBulletInformation may have made calls that were deferred; they run now that the bullet
    // has its rows.
    if (gameCallDepth_ == 0) RunDeferredCalls();
}

void BulletJobSystem::RegisterNow(IJobBullet& bullet) {
    // A bullet that already has an index is left alone, so registering twice does not add a second
    // set of rows.
    if (bullet.BulletIndex() != -1) return;
    Engine::Ref<Engine::Transform> root;
    ProceduralPathXY path;
    float life = 0.0f, fadeOut = 0.0f, speed = 0.0f, acceleration = 0.0f, contactRange = 0.0f;
    std::int32_t mask = 0;
    JobBulletRef ref(bullet);

    if (bullet.IsBulletFadingOut()) {
        {
            GameCallScope scope(*this);
            bullet.GetBulletInformation(root, path, life, fadeOut, speed, acceleration, contactRange, mask);
        }
        // A bullet that is already fading takes no path, sweep or transform rows, only a timer row
        // and a handle. The two are appended together because they share one index.
        fadingOutTimer.Add(glm::vec2(currentGameTime, fadeOut));
        fadingOutBullets.push_back(std::move(ref));
        SetIndex(fadingOutBullets.back(), static_cast<int>(fadingOutBullets.size()) - 1, true);
        return;
    }

    // The index is set ahead of the rows, so the bullet can read it inside GetBulletInformation.
    // It stays correct because registrations and removals made in there are deferred: with 5 alive
    // bullets, the new one is told 5 and later lands in slot 5.
    bullet.SetBulletIndex(static_cast<int>(aliveBullets.size()));
    try {
        GameCallScope scope(*this);
        bullet.GetBulletInformation(root, path, life, fadeOut, speed, acceleration, contactRange, mask);
    } catch (...) {
        // The index must not name a slot that the arrays do not hold for this bullet.
        if (ref.IsAlive()) bullet.SetBulletIndex(-1);
        throw;
    }
    if (IsPolarPathType(path.x.type) || IsPolarPathType(path.y.type)) contactRange = -1.0f;
    // A life of exactly zero becomes 0.1 seconds and a negative one means no end. At scene time
    // 12, a life of 5 ends at 17, a life of 0 at 12.1, and a life of -1 at infinity.
    if (life == 0.0f) life = 0.1f;
    const float now = SceneTime();
    const float estDeadTime = life > 0.0f ? now + life : std::numeric_limits<float>::infinity();
    const glm::vec2 bias = path.GenerateRandomBias();

    // Every per-bullet array gains one row here, and memoryOrder_ is told as well; leaving one out
    // would shift all later indices against each other. The system's own transform stands in as
    // the target until a follow is set.
    aliveBullets.push_back(std::move(ref));
    bulletInfos.Add(BulletInfo{speed, acceleration, contactRange, estDeadTime, life, path, bias, mask});
    calculationMark.Add(DirtyType::DirectHeading);
    bulletTransforms.Add(root);
    memoryOrder_.Added(root);
    spawnPosition.Add(glm::vec3(0.0f));
    targetTransforms.Add(Engine::Ref<Engine::Transform>(&GetTransform()));
    headingPositionFallback.Add(glm::vec3(0.0f));
    SetIndex(aliveBullets.back(), static_cast<int>(aliveBullets.size()) - 1, false);
    // Must mirror the decrement in RemoveAliveSlot, which tests the mask stored in the row.
    if (mask > 0) ++collisionSafeBulletCount;
}

void BulletJobSystem::UnregisterBullet(IJobBullet& bullet) {
    if (!containersCreated_) return;
    if (gameCallDepth_ > 0) {
        Defer({.kind = DeferredCall::Kind::Unregister, .bullet = JobBulletRef(bullet)});
        return;
    }
    UnregisterNow(bullet);
}

void BulletJobSystem::UnregisterNow(IJobBullet& bullet) {
    const int index = bullet.BulletIndex();
    if (index == -1) return;
    const bool fading = bullet.IsBulletFadingOut();
    const JobBulletLife& life = *bullet.BulletLife();
    // Owner, list and slot must all match. A bullet that kept index 3 from before a release has no
    // owner, so it fails here even if slot 3 is in use again by another bullet.
    const bool held = life.owner == this && life.fading == fading && life.slot == index;
    if (!held) {
        // A stale index (a released system, a flipped fading flag) must never remove another
        // bullet's slot: remove the bullet from wherever this system holds it, if anywhere.
        Engine::Log::Error(kStaleIndexError);
        bullet.SetBulletIndex(-1);
        // If this system does not hold the bullet, resetting its index is all there is to do.
        if (life.owner != this || life.slot < 0) return;
        if (life.fading) {
            RemoveFadingSlot(life.slot);
        } else {
            RemoveAliveSlot(life.slot);
        }
        return;
    }
    if (fading) {
        RemoveFadingSlot(index);
    } else {
        RemoveAliveSlot(index);
    }
}

// With bullets A B C D, removing slot 1 moves D into it, giving A D C, and D is told index 1.
// Removing the last slot moves nothing, hence the two bounds checks. The timer list must drop its
// row the same way to stay aligned.
void BulletJobSystem::RemoveFadingSlot(int index) {
    const auto i = static_cast<std::size_t>(index);
    // Moved, not copied: each copy of a handle is an atomic count change.
    const JobBulletRef removed = std::move(fadingOutBullets[i]);
    fadingOutTimer.RemoveAtSwapBack(i);
    if (i + 1 < fadingOutBullets.size()) fadingOutBullets[i] = std::move(fadingOutBullets.back());
    fadingOutBullets.pop_back();
    SetIndex(removed, -1, true);
    if (i < fadingOutBullets.size()) SetIndex(fadingOutBullets[i], index, true);
}

void BulletJobSystem::RemoveAliveSlot(int index) {
    const auto i = static_cast<std::size_t>(index);
    const JobBulletRef removed = std::move(aliveBullets[i]);
    // Waiting requests must go with the bullet, or they would outlive its slot. A bullet may have
    // several prediction requests, so all are erased, but at most one manual explosion, since
    // ExplodeManually merges repeats.
    std::erase_if(predicationCacheIndex, [&](const PredicationRequest& r) { return r.bullet == removed; });
    const auto manual = std::find_if(manuallyExplosionCacheIndex.begin(), manuallyExplosionCacheIndex.end(),
                                     [&](const ManualExplosion& m) { return m.bullet == removed; });
    if (manual != manuallyExplosionCacheIndex.end()) manuallyExplosionCacheIndex.erase(manual);
    // Read before the swap below, which puts another bullet's row at this position.
    if (bulletInfos[i].collisionSafe > 0) --collisionSafeBulletCount;
    bulletInfos.RemoveAtSwapBack(i);
    calculationMark.RemoveAtSwapBack(i);
    spawnPosition.RemoveAtSwapBack(i);
    bulletTransforms.RemoveAtSwapBack(i);
    targetTransforms.RemoveAtSwapBack(i);
    headingPositionFallback.RemoveAtSwapBack(i);
    if (i + 1 < aliveBullets.size()) aliveBullets[i] = std::move(aliveBullets.back());
    aliveBullets.pop_back();
    // Receives the hole and the count after removal, so that its own record follows the same swap.
    memoryOrder_.RemovedAt(i, aliveBullets.size());
    SetIndex(removed, -1, false);
    if (i < aliveBullets.size()) SetIndex(aliveBullets[i], index, false);
}

// Gives -1 when the containers are gone, or when the bullet is fading, unregistered or not held at
// this index. The callers then ignore the request without an error.
int BulletJobSystem::AliveIndexOf(const IJobBullet& bullet) const {
    if (!containersCreated_ || bullet.IsBulletFadingOut()) return -1;
    const int index = bullet.BulletIndex();
    if (index == -1) return -1;
    // Only a slot that really holds this bullet may be changed.
    const JobBulletLife& life = *bullet.BulletLife();
    if (life.owner != this || life.fading || life.slot != index) return -1;
    return index;
}

void BulletJobSystem::SetBulletFollowStatus(IJobBullet& bullet, const Engine::Ref<Engine::Transform>& follow,
                                            std::optional<glm::vec3> heading) {
    if (gameCallDepth_ > 0) {
        Defer({.kind = DeferredCall::Kind::FollowTransform, .bullet = JobBulletRef(bullet), .transform = follow,
               .heading = heading});
        return;
    }
    const int index = AliveIndexOf(bullet);
    if (index >= 0) SetFollowNow(index, follow, heading);
}

void BulletJobSystem::SetBulletFollowStatus(IJobBullet& bullet, IJobBulletTarget& follow,
                                            std::optional<glm::vec3> heading) {
    if (gameCallDepth_ > 0) {
        // The life flag travels with the raw pointer, because the target may be destroyed before
        // the replay.
        Defer({.kind = DeferredCall::Kind::FollowTarget, .bullet = JobBulletRef(bullet), .target = &follow,
               .targetLife = follow.TargetLife(), .heading = heading});
        return;
    }
    const int index = AliveIndexOf(bullet);
    if (index < 0) return;
    const TargetTrack track(&follow);
    // Counted only once the bullet is known to hold a slot, so an ignored call adds no target to
    // the table that RemoveAllInvalidTargets checks.
    ++aliveTargets[track];
    SetFollowNow(index, follow.GetFollowTransform(), heading);
}

// A transform gives Follow, a heading alone gives TargetDestination, and neither gives StopFollow.
// The mark is chosen by whether a heading is present, not by its value: a destination at the
// origin stores the same zero vector as no heading, yet is still marked TargetDestination.
void BulletJobSystem::SetFollowNow(int index, const Engine::Ref<Engine::Transform>& follow,
                                   std::optional<glm::vec3> heading) {
    const auto i = static_cast<std::size_t>(index);
    targetTransforms.Set(i, follow);
    headingPositionFallback[i] = heading.value_or(glm::vec3(0.0f));
    calculationMark[i] = follow ? DirtyType::Follow
                                : (heading ? DirtyType::TargetDestination : DirtyType::StopFollow);
}

void BulletJobSystem::ExplodeManually(IJobBullet& bullet, bool destroyBullet) {
    if (gameCallDepth_ > 0) {
        Defer({.kind = DeferredCall::Kind::Explode, .bullet = JobBulletRef(bullet), .destroyBullet = destroyBullet});
        return;
    }
    if (AliveIndexOf(bullet) < 0) return;
    for (ManualExplosion& entry : manuallyExplosionCacheIndex) {
        if (entry.bullet.Is(bullet)) {
            // Once any call has asked for destruction it stays asked: false then true gives true,
            // and so does true then false.
            entry.destroyBullet = entry.destroyBullet || destroyBullet;
            return;
        }
    }
    manuallyExplosionCacheIndex.push_back(ManualExplosion{JobBulletRef(bullet), destroyBullet});
}

void BulletJobSystem::RequestPredication(IJobBullet& bullet, std::int32_t mask,
                                         const Engine::Ref<Engine::Transform>& indicator) {
    if (gameCallDepth_ > 0) {
        Defer({.kind = DeferredCall::Kind::Predict, .bullet = JobBulletRef(bullet), .transform = indicator,
               .mask = mask});
        return;
    }
    if (AliveIndexOf(bullet) < 0) return;
    // Repeats are kept, since each request carries its own mask and indicator.
    predicationCacheIndex.push_back(PredicationRequest{JobBulletRef(bullet), mask, indicator});
}

// Works in two passes, because erasing from the table while walking it would invalidate the walk.
// Targets to drop are collected first, then erased one by one.
void BulletJobSystem::RemoveAllInvalidTargets() {
    tempRemovalCache.clear();
    // The target checks and follow transforms are game code: a follow it starts from inside
    // must not grow the table under the walk, so it waits, as in the tick's loops.
    GameCallScope scope(*this);
    for (const auto& [track, count] : aliveTargets) {
        if (count <= 0 || !track.IsValid()) tempRemovalCache.push_back(track);
    }
    const Engine::Ref<Engine::Transform> placeholder(&GetTransform());
    for (const TargetTrack& track : tempRemovalCache) {
        aliveTargets.erase(track);
        Engine::Ref<Engine::Transform> followed;
        // Without a transform to compare there are no rows to find, so only the table entry goes.
        if (!track.GetTransform(followed)) continue;
        // Several bullets may follow the same transform, so the scan does not stop at the first
        // match. Each match gets the placeholder that new bullets start with and is marked
        // StopFollow, so that row and mark change together.
        for (std::size_t i = 0; i < targetTransforms.Length(); ++i) {
            if (targetTransforms.Get(i) == followed) {
                targetTransforms.Set(i, placeholder);
                calculationMark[i] = DirtyType::StopFollow;
            }
        }
    }
    tempRemovalCache.clear();
}

}  // namespace BulletJob
