#pragma once
// The client's bullet simulation service. Game code registers bullets (through
// BulletJobSystemExtension only); once a frame the late tick moves every alive bullet along its
// path on the job workers, sweeps collision-safe bullets, collects explosions, fades exploded
// bullets out and places prediction indicators, with one completion point per tick. Per-bullet
// data lives in parallel arrays indexed by the bullet's BulletIndex; removal swaps the last
// bullet into the hole. Once churn has scattered a large set, the tick reorders the arrays (and
// rewrites the indices) so that index order follows the transforms' memory order again.
//
//     co_await BulletJobSystemExtension::WarmupSingletonsOfThisModule();
//     BulletJobSystemExtension::RegisterBulletIntoSystem(arrow);
//     BulletJobSystemExtension::SetBulletFollow(arrow, enemy);     // homes in from the next tick
//     // ... ExplodeBullet(), then (after the fade-out) DestroyBullet() are called back
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeList.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/jobs/TransformAccessArray.h"
#include "engine/physics/RaycastCommand.h"
#include "src/packages/bullet_jobs/BulletMemoryOrder.h"
#include "src/packages/bullet_jobs/IJobBullet.h"
#include "src/packages/bullet_jobs/IJobBulletTarget.h"
#include "src/packages/bullet_jobs/ProceduralPathXY.h"
#include "src/packages/bullet_jobs/TargetTrack.h"
#include "src/packages/singleton/VeltoSingleton.h"

namespace BulletJob {

class BulletJobSystem final : public VorirUvazu::Singleton::VeltoSingleton<BulletJobSystem> {
public:
    static constexpr std::size_t kInitialBullets = 36;
    static constexpr std::size_t kInitialQueue = 12;
    static constexpr std::size_t kInitialManualExplosions = 6;
    /// Seconds of flight ahead of a bullet without a finite life that heads straight on.
    static constexpr float safeDestroyTime = 3.0f;
    /// Logged when a bullet's index or fading flag does not name the slot that holds it.
    static constexpr const char* kStaleIndexError =
        "BulletJobSystem: a bullet's index does not name its own slot; it was removed from the slot that holds it";

    struct BulletInfo {
        float speed = 0.0f;
        float acceleration = 0.0f;
        float contactRange = 0.0f;
        float estDeadTime = 0.0f;  ///< scene time at which the bullet ends; +infinity without a finite life
        float maxLifetime = 0.0f;
        ProceduralPathXY quadraticParameter;
        glm::vec2 pathBias{1.0f};
        std::int32_t collisionSafe = 0;  ///< layer mask; above 0: sweep-tested
    };

    enum class DirtyType : std::int32_t { None = 0, DirectHeading = 1, Follow = 2, StopFollow = 3, TargetDestination = 4 };

    struct CollisionSafeRequest {
        int bulletIndex = 0;
        glm::vec3 prevPos{0.0f};
        glm::vec3 direction{0.0f};
        float length = 0.0f;
        std::int32_t layerMask = 0;
    };

    struct IndexAndRayCastCommand {
        int requestIndex = 0;
        int bulletIndex = 0;
        int rayCastIndex = 0;
        Engine::RaycastCommand command;
    };
    struct IndexAndRayCastCommandComparer {
        bool operator()(const IndexAndRayCastCommand& a, const IndexAndRayCastCommand& b) const {
            return a.requestIndex != b.requestIndex ? a.requestIndex < b.requestIndex : a.rayCastIndex < b.rayCastIndex;
        }
    };

    struct ManualExplosion {
        JobBulletRef bullet;
        bool destroyBullet = false;
    };
    struct PredicationRequest {
        JobBulletRef bullet;
        std::int32_t layerMask = 0;
        Engine::Ref<Engine::Transform> indicator;
    };

    // The jobs of the tick (BulletJobSystemJobs.h, BulletJobSystemPredicationJobs.h).
    struct ReadFollowPositionJob;
    struct RecalculateDirtyBulletJob;
    struct ReadAndRecalculateJob;
    struct MoveBulletsJob;
    struct BuildSafeCollisionJobs;
    struct FlushSafeCollisionJob;
    struct ConstructIndexJob;
    struct CalculateFadingOutJob;
    struct BuildPredicationCommandsJob;
    struct SortAndOutputCommands;
    struct FlushPredicationPositionJob;

    bool IsClientOnly() const override { return true; }

    // Module-internal: BulletJobSystemExtension calls these. Calls that game code makes from
    // inside a callback of the tick's main-thread loops (or of GetBulletInformation) are carried
    // out once that loop is over.
    void RegisterBullet(IJobBullet& bullet);
    void UnregisterBullet(IJobBullet& bullet);
    void ExplodeManually(IJobBullet& bullet, bool destroyBullet);
    void SetBulletFollowStatus(IJobBullet& bullet, const Engine::Ref<Engine::Transform>& follow,
                               std::optional<glm::vec3> heading);
    void SetBulletFollowStatus(IJobBullet& bullet, IJobBulletTarget& follow, std::optional<glm::vec3> heading);
    void RequestPredication(IJobBullet& bullet, std::int32_t mask, const Engine::Ref<Engine::Transform>& indicator);

    /// Called by a registered bullet's destructor: the bullet is dropped at the next safe point.
    void NoteBulletDestroyed(const std::shared_ptr<JobBulletLife>& life);

    // Fields, in declaration order; the per-bullet ones are indexed by BulletIndex.
    Engine::TransformAccessArray targetTransforms;
    Engine::TransformAccessArray bulletTransforms;
    Engine::NativeList<glm::vec3> headingPositionFallback;
    Engine::NativeList<glm::vec3> spawnPosition;
    Engine::NativeList<BulletInfo> bulletInfos;
    Engine::NativeList<DirtyType> calculationMark;
    std::vector<JobBulletRef> aliveBullets;
    Engine::NativeList<glm::vec2> fadingOutTimer;  ///< (start scene time, fade-out seconds)
    std::vector<JobBulletRef> fadingOutBullets;
    std::vector<JobBulletRef> explosionQueue;
    std::unordered_map<TargetTrack, int> aliveTargets;
    std::vector<TargetTrack> tempRemovalCache;
    std::vector<ManualExplosion> manuallyExplosionCacheIndex;
    std::vector<PredicationRequest> predicationCacheIndex;
    Engine::TransformAccessArray predicationIndicatorTransforms;
    float currentGameTime = 0.0f;
    int collisionSafeBulletCount = 0;

    /// Whether the containers exist (from set-up until ReleaseMemory).
    bool ContainersCreated() const { return containersCreated_; }

protected:
    void SingletonLateTick(float deltaTime) override;
    void InitSyncInEditor() override;
    Engine::Task<void> InitAsync() override;
    void ReleaseMemory(bool isQuitingPlayMode) override;

private:
    /// Marks the stretch in which game-code callbacks may call back into the system.
    class GameCallScope;
    struct TickContainers;
    class StorageLoan;
    /// The tick's arrays whose size follows the bullet count, kept between ticks (Persistent)
    /// so that a steady tick allocates nothing; each tick takes them whole and gives them back.
    struct TickStorage {
        Engine::NativeArray<glm::vec3> targetPositions;
        Engine::NativeArray<CollisionSafeRequest> sweepRequests;
        Engine::NativeArray<float> alphas;
        Engine::NativeQueue<int> explosionIndices;
    };

    void CreateContainers();
    static float SceneTime();

    // Registration and removal without deferral (the tick's loops use them directly).
    void RegisterNow(IJobBullet& bullet);
    void UnregisterNow(IJobBullet& bullet);
    void RemoveAliveSlot(int index);
    void RemoveFadingSlot(int index);
    void SetIndex(const JobBulletRef& bullet, int index, bool fading);
    void SetFollowNow(int index, const Engine::Ref<Engine::Transform>& follow, std::optional<glm::vec3> heading);
    /// Index of a bullet that may take follow, explosion and prediction calls, or -1.
    int AliveIndexOf(const IJobBullet& bullet) const;
    /// A call that game code made while the system was inside one of its loops.
    struct DeferredCall {
        enum class Kind : std::uint8_t { Register, Unregister, FollowTransform, FollowTarget, Explode, Predict };
        Kind kind = Kind::Register;
        JobBulletRef bullet{};
        Engine::Ref<Engine::Transform> transform{};
        IJobBulletTarget* target = nullptr;
        std::shared_ptr<bool> targetLife{};
        std::optional<glm::vec3> heading{};
        bool destroyBullet = false;
        std::int32_t mask = 0;
    };
    /// Records a call made while the system is inside a loop or a game-code call.
    void Defer(DeferredCall call);
    void Replay(const DeferredCall& call);
    void RunDeferredCalls();
    void DropDestroyedBullets();
    /// Puts the alive arrays back into memory order once churn has scattered them.
    void ReorderAliveBullets();

    // The tick, step by step (BulletJobSystem.Tick.cpp, BulletJobSystem.Predication.cpp).
    void RemoveAllInvalidTargets();
    /// Read, recalculation, move, sweeps and the explosion index, one after another.
    void ScheduleChain(TickContainers& tick, std::size_t sweeps);
    /// Cache hints for a main-thread loop over alive slots, in three steps a few slots apart:
    /// the slot's rows, then the bullet and transform records they name, then the lives those
    /// name. They change nothing; a loop bound by cache misses overlaps them this way.
    static constexpr std::size_t kPrefetchAhead = 8;  ///< how many slots ahead the main-thread loops hint
    void PrefetchAliveRows(std::size_t index) const;
    void PrefetchAliveBullet(std::size_t index) const;
    void PrefetchAliveLives(std::size_t index) const;
    void RunFadingLoop(TickContainers& tick);
    void RunExplosionLoop(TickContainers& tick);
    void CallExplosions();
    void PreparePredication(TickContainers& tick);
    Engine::JobHandle SchedulePredicationCommands(TickContainers& tick, const Engine::JobHandle& after);
    void FlushPredication(TickContainers& tick);

    bool containersCreated_ = false;
    int gameCallDepth_ = 0;
    std::vector<DeferredCall> deferredCalls_;
    std::vector<DeferredCall> replayedCalls_;  // kept between ticks, so replaying allocates nothing
    bool replaying_ = false;
    std::vector<std::shared_ptr<JobBulletLife>> destroyedBullets_;
    BulletMemoryOrder memoryOrder_;
    // Reorder scratch, kept so that a reorder allocates nothing once the set has its size.
    std::vector<int> reorder_;
    std::vector<BulletInfo> infoScratch_;
    std::vector<DirtyType> markScratch_;
    std::vector<glm::vec3> spawnScratch_;
    std::vector<glm::vec3> headingScratch_;
    std::vector<JobBulletRef> reorderBullets_;
    TickStorage tickStorage_;
};

}  // namespace BulletJob
