#pragma once
// Makes transforms follow other transforms every frame without parenting: each follower takes
// its target's world position plus a fixed world-space offset, and the target's rotation or the
// identity. All pairs live in parallel arrays that two transform jobs read and write in the late
// tick; a follow ends with StopFollow or when its target turns invalid (its receiver is told).
// Targets of the system's own kind (plain transforms) are checked inside the read job; targets
// that game code implements are asked on the main thread before the jobs, and a StopFollow made
// from inside such a check takes effect right after the walk.
//
//     TransformSyncManager* sync = nullptr;
//     if (TransformSyncManager::TryGetSingleton(sync)) {
//         sync->Follow(badge.GetTransform(), hero.GetTransform(), true, {0, 2, 0}, &badgeReceiver);
//         sync->StopFollow(badge.GetTransform());
//     }
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/jobs/NativeList.h"
#include "engine/jobs/TransformAccessArray.h"
#include "src/packages/singleton/VeltoSingleton.h"
#include "src/packages/transform_sync/IStopFollowCallbackReceiver.h"
#include "src/packages/transform_sync/ITransformTarget.h"
#include "src/packages/transform_sync/OrdinaryTransform.h"

namespace VorirUvazu::TransformSync {

class TransformSyncManager : public Singleton::VeltoSingleton<TransformSyncManager> {
public:
    static constexpr int InitialCapacity = 32;
    /// Targets per batch of the read job: at 64 a batch's one-byte validity flags fill a cache
    /// line of their own, so threads do not take each other's lines (at 16 they did, and the
    /// read took twice as long).
    static constexpr int kReadBatch = 64;
    static constexpr const char* kFollowTwiceError = "同一个物体不允许跟随两个目标";
    static constexpr const char* kNoTargetTransformError = "跟随目标没有可跟随的Transform";

    struct FollowInfo {
        bool alwaysYUp = false;
        glm::vec3 worldSpaceOffset{0.0f};
    };

    /// Follows a plain transform (wrapped in an OrdinaryTransform the manager keeps).
    void Follow(Engine::Transform& transform, Engine::Transform& targetTransform, bool alwaysYUp,
                const glm::vec3& worldSpaceOffset, IStopFollowCallbackReceiver* receiver = nullptr);
    /// The target must outlive the follow or be destroyed (which ends it); it is not copied.
    void Follow(Engine::Transform& transform, ITransformTarget& target, bool alwaysYUp, const glm::vec3& worldSpaceOffset,
                IStopFollowCallbackReceiver* receiver = nullptr);
    void StopFollow(Engine::Transform& transform, bool muteCallback = false);

    /// Followers registered now.
    std::size_t Count() const { return targetCaches.size(); }
    /// The follower index of a transform, or -1.
    int IndexOf(const Engine::Transform& transform) const;
    /// The follower at an index (a dead handle once it is destroyed).
    const Engine::Ref<Engine::Transform>& FollowerAt(std::size_t index) const { return followTransform.Get(index); }

protected:
    Engine::Task<void> InitAsync() override;
    void InitSyncInEditor() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;
    void SingletonLateTick(float deltaTime) override;

private:
    /// A target as registered: called only while its object lives.
    struct TargetCache {
        ITransformTarget* target = nullptr;
        std::shared_ptr<bool> life;
        std::shared_ptr<ITransformTarget> owned;  ///< the wrapper of a plain transform
        std::int32_t hash = 0;
        /// Set for the system's own target type, whose check only reads engine state and so
        /// runs inside the read job; game-code targets are asked on the main thread.
        OrdinaryTransform* ordinary = nullptr;
        /// For the wrapper the manager owns (nobody else can change it): the target's object,
        /// read only while the target transform lives, which it does exactly as long as its
        /// object. Its check then needs the object's activity alone.
        const Engine::SceneObject* ownedObject = nullptr;
    };
    struct Receiver {
        IStopFollowCallbackReceiver* receiver = nullptr;
        std::shared_ptr<bool> life;
    };
    struct ReadTargetsJob;
    struct WriteFollowersJob;

    void CreateContainers();
    void FollowTarget(Engine::Transform& transform, ITransformTarget& target, std::shared_ptr<ITransformTarget> owned,
                      bool alwaysYUp, const glm::vec3& worldSpaceOffset, IStopFollowCallbackReceiver* receiver);
    /// Removes index i from every container, then tells its receiver (unless muted), so that a
    /// receiver that stops or starts other follows sees consistent containers.
    void StopAt(std::size_t index, bool muteCallback);
    /// StopAt for the follower with this instance id, if it still follows.
    void StopById(std::int32_t instanceId, bool muteCallback);
    /// Stops the followers named in pendingStops_ (by instance id), with callbacks.
    void StopPending();
    /// Asks the game-code targets, on the main thread; stops made from inside are deferred.
    void DropInvalidGameTargets();
    /// Moves the followers; followers whose target or own transform turned out invalid in the
    /// jobs are left in place and stopped afterwards.
    void MoveFollowers();

    // Parallel by follower index, except mapping.
    std::unordered_map<std::int32_t, std::int32_t> mapping;
    std::vector<TargetCache> targetCaches;
    std::vector<Receiver> receivers;
    Engine::TransformAccessArray followTransform;
    Engine::TransformAccessArray targetTransform;
    Engine::NativeList<std::int32_t> instanceIDCache;
    Engine::NativeList<FollowInfo> information;
    Engine::NativeList<glm::vec3> positions;
    Engine::NativeList<glm::quat> rotations;

    /// Followers whose targets are game code (their check cannot run on a worker).
    std::size_t gameTargetCount_ = 0;
    /// While above 0, StopFollow only notes the follower: a walk over the rows is under way.
    int walkDepth_ = 0;
    struct PendingStop {
        std::int32_t instanceId = 0;
        bool muteCallback = false;
    };
    std::vector<PendingStop> pendingStops_;
    /// Per follower, filled by the jobs of one tick: 1 valid, 0 to be stopped.
    std::vector<std::uint8_t> validThisTick_;
};

}  // namespace VorirUvazu::TransformSync
