#pragma once
// Internal: the job records of the bullet tick. Each holds views of the tick's arrays (valid
// until the tick's single completion point) and writes only its own bullet's index, its own
// transform, or through a parallel writer.
#include <cstddef>
#include <span>

#include <glm/glm.hpp>

#include "engine/core/Transform.h"
#include "engine/jobs/NativeHashMap.h"
#include "engine/jobs/NativeParallelHashMap.h"
#include "engine/jobs/NativeQueue.h"
#include "engine/jobs/TransformAccess.h"
#include "engine/jobs/TransformAccessArray.h"
#include "engine/physics/RaycastCommand.h"
#include "engine/physics/RaycastHit.h"
#include "src/packages/bullet_jobs/BulletJobSystem.h"
#include "src/packages/bullet_jobs/BulletMathLanes.h"

namespace BulletJob {

/// A plain parallel-for that looks each entry up itself: most entries share a few targets
/// (or the placeholder), and a serial resolution of every entry whenever one changes cost more
/// than the read.
struct BulletJobSystem::ReadFollowPositionJob {
    std::span<glm::vec3> targetPosition;
    std::span<const glm::vec3> fallback;  ///< where an entry whose target is gone heads
    Engine::TransformAccessArray targetTransforms;

    void Execute(int i) const {
        const auto k = static_cast<std::size_t>(i);
        const Engine::Transform* transform = targetTransforms.Get(k).Get();
        targetPosition[k] = transform != nullptr ? transform->Position() : fallback[k];
    }
};

/// Runs over the marks and reads the transform of a marked bullet only: most bullets carry no
/// mark in a tick, and reading every transform would cost a pass over all of them.
struct BulletJobSystem::RecalculateDirtyBulletJob {
    float gameTime;
    float safeTime;
    std::span<DirtyType> dirty;
    std::span<const BulletInfo> infos;
    std::span<glm::vec3> targetPosition;
    std::span<glm::vec3> headingPositionFallback;
    std::span<glm::vec3> spawnPosition;
    Engine::TransformAccessArray bulletTransforms;

    void Execute(int i) const;

private:
    void Heading(std::size_t i, const BulletInfo& info, const glm::vec3& position, const glm::quat& rotation) const;
    void Follow(std::size_t i, const BulletInfo& info, const glm::vec3& position) const;
    void Destination(std::size_t i, const BulletInfo& info, const glm::vec3& position) const;
};

/// The read and the recalculation of one bullet in one pass: the recalculation takes only its
/// own bullet's target position, so the two need no barrier between them, and the target
/// positions need no copy of the fallbacks made on the main thread first.
struct BulletJobSystem::ReadAndRecalculateJob {
    ReadFollowPositionJob read;
    RecalculateDirtyBulletJob recalculate;

    void Execute(int i) const {
        read.Execute(i);
        recalculate.Execute(i);
    }
};

struct BulletJobSystem::MoveBulletsJob {
    float gameTime;
    float deltaTime;
    std::span<const BulletInfo> infos;
    std::span<const glm::vec3> targetPosition;
    std::span<const glm::vec3> spawnPosition;
    Engine::NativeQueue<int>::ParallelWriter explodeBullets;
    /// One slot per bullet, written by that bullet only (mask 0: no sweep this tick). A shared
    /// queue here had every worker contend for its lock once per collision-safe bullet.
    std::span<CollisionSafeRequest> collisionSafe;

    /// Moves the bullets of one thread's run, in index order, a block at a time: the block's
    /// transforms are fetched while it fills, then its bullets are placed, their path points,
    /// steps and look rotations computed four at a time (BulletMathLanes) and their poses
    /// written. No read sees a pose from before a write that precedes it: a bullet with
    /// children is written before the later bullets are placed, and a transform already in the
    /// block closes the block first.
    ///
    ///     MoveBulletsJob::Block block(job);
    ///     for (int i : run) block.Execute(i, transformOf(i));
    ///     block.Finish();
    class Block {
    public:
        explicit Block(const MoveBulletsJob& job);
        /// transform: null for an empty or destroyed entry, which reads as the origin and is not
        /// written.
        void Execute(int index, Engine::Transform* transform);
        /// Moves what the block holds; the run's last call.
        void Finish();

    private:
        static constexpr std::size_t kBullets = 16;
        static constexpr std::size_t kGroups = kBullets / 4;
        /// Four slots' values, slot k in lane k % 4 of group k / 4.
        struct Group {
            BulletMath::Lanes::Vec3x4 position;
            /// The next position: from Place for the slots off a path, from Settle for all.
            BulletMath::Lanes::Vec3x4 next;
            BulletMath::Lanes::Mask4 onPath;  ///< -1: the slot's next position is placed on its path
            BulletMath::Lanes::Vec3x4 start;
            BulletMath::Lanes::Vec3x4 target;
            BulletMath::Lanes::Float4 progress;
            BulletMath::Lanes::Float4 offsetX;  ///< sideways offset, the bias applied
            BulletMath::Lanes::Float4 offsetY;  ///< upward offset, the bias applied
            BulletMath::Lanes::Vec3x4 direction;  ///< the unit step, from Settle
            BulletMath::Lanes::Float4 length;     ///< the step's length, from Settle
        };

        bool Holds(const Engine::Transform* transform) const;
        /// The slot's own reads and decisions, and the inputs of its group's lanes.
        void Place(std::size_t slot);
        /// The path placements and steps of slots [from, to), all placed, then their look
        /// rotations and writes.
        void Write(std::size_t from, std::size_t to);
        /// A group's path placements, next positions and steps.
        void Settle(Group& group) const;
        void WriteSlot(std::size_t slot, const glm::quat& facing);

        const MoveBulletsJob& job_;
        std::size_t count_ = 0;
        int indices_[kBullets];
        Engine::Transform* transforms_[kBullets];
        bool moving_[kBullets];
        Group groups_[kGroups];
    };

private:
    static glm::vec3 WorldPosition(const Engine::Transform* transform);
    /// rotation null: the position only.
    static void SetWorldPose(Engine::Transform* transform, const glm::vec3& position, const glm::quat* rotation);
    static glm::vec3 PolarPosition(const BulletInfo& info, float remaining, const glm::vec3& target, bool& set);
    /// The progress along the path, the acceleration applied.
    static float PathProgress(const BulletInfo& info, float remaining);
};

struct BulletJobSystem::BuildSafeCollisionJobs {
    Engine::NativeArray<Engine::RaycastCommand> rayCastCommands;
    Engine::NativeArray<int> collisionSafeBulletIndices;
    std::span<const CollisionSafeRequest> requests;  ///< the move job's slots, taken in index order

    void Execute() const;
};

struct BulletJobSystem::FlushSafeCollisionJob {
    Engine::NativeArray<int> bulletIndices;
    Engine::NativeArray<Engine::RaycastHit> hits;
    Engine::NativeQueue<int>::ParallelWriter explodeIndices;
    Engine::NativeParallelHashMap<int, glm::vec3>::ParallelWriter hitPositions;

    void Execute(int k) const;
};

struct BulletJobSystem::ConstructIndexJob {
    Engine::NativeQueue<int> input;
    Engine::NativeHashMap<int, bool> output;

    void Execute() const;
};

struct BulletJobSystem::CalculateFadingOutJob {
    float gameTime;
    std::span<const glm::vec2> fadingOutInfo;
    std::span<float> alphaResult;

    void Execute(int j) const;
};

}  // namespace BulletJob
