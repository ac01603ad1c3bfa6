#pragma once
// Internal: keeps the alive bullets' index order following their transforms (grouped by
// hierarchy root, then in creation order, which is how transforms lie in memory) and plans the
// writing move job without regrouping every tick.
//
// Removal swaps the last bullet into the hole, and new bullets go to the end, so after churn
// index order stops following memory. Positions that changed since the plan was made are
// "strays": the move job runs the planned positions first (each root's runs on one thread, in
// index order), then the strays (grouped by root, in index order). Once strays or out-of-order
// positions make up a fair share of the set, the system reorders its arrays (TakeReorder).
// The plan is rebuilt when the hierarchy changes (Transform::HierarchyVersion: re-parenting,
// destruction), since roots and transforms may have changed then.
//
//     order.Added(root);                           // after appending a bullet
//     order.RemovedAt(i, last);                    // after the swap-with-last removal
//     if (order.TakeReorder(permutation)) ...      // main thread, before the tick's jobs
//     order.Prepare(bulletTransforms); order.Run(job);   // inside the move job
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/Transform.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/TransformAccess.h"
#include "engine/jobs/TransformAccessArray.h"

namespace BulletJob {

class BulletMemoryOrder {
public:
    /// Below this many bullets the whole set fits in cache: the arrays are never reordered.
    static constexpr std::size_t kReorderMinBullets = 2048;
    /// Reorder once strays and out-of-order positions reach 1/kDisorderShare of the set: a
    /// reorder costs some ten ticks' worth of stray handling, so it is kept rare.
    static constexpr std::size_t kDisorderShare = 8;
    static constexpr std::size_t kStrayBuckets = 256;

    struct Key {
        std::int32_t root = 0;  ///< the hierarchy root's instance id
        std::int32_t id = 0;    ///< the transform's own instance id (creation order)
        bool operator<(const Key& other) const { return root != other.root ? root < other.root : id < other.id; }
        bool operator==(const Key& other) const = default;
    };

    void Added(const Engine::Ref<Engine::Transform>& transform);
    void RemovedAt(std::size_t index, std::size_t last);
    void Clear();

    /// Main thread, no job running: when the set has drifted far enough from memory order,
    /// fills order (new index k takes the bullet at order[k]) and returns true; the caller
    /// permutes its arrays and calls Reordered(order).
    bool TakeReorder(std::vector<int>& order);
    void Reordered(const std::vector<int>& order);

    /// Inside the move job: brings the plan up to date for the current hierarchy.
    void Prepare(const Engine::TransformAccessArray& bullets);

    /// Inside the move job, after Prepare: Job::Block's Execute(index, transform) for every index
    /// (null for an empty or destroyed entry), then its Finish; all entries under one root run
    /// on one thread.
    template <typename Job>
    void Run(Job& job) {
        Batches<Job> planned{this, &job};
        Engine::JobScheduler::ForEachBatch(static_cast<int>(groupStarts_.size()) - 1, 0, &planned, &RunPlanned<Job>);
        if (strays_ == 0) return;
        GroupStrays();
        Engine::JobScheduler::ForEachBatch(static_cast<int>(kStrayBuckets), 0, &planned, &RunStrays<Job>);
    }

    std::size_t StrayCount() const { return strays_; }

private:
    template <typename Job>
    struct Batches {
        BulletMemoryOrder* order;
        Job* job;
    };
    template <typename Job>
    static void RunPlanned(void* context, int begin, int end) {
        const auto& run = *static_cast<Batches<Job>*>(context);
        const BulletMemoryOrder& o = *run.order;
        typename Job::Block block(*run.job);
        for (int g = begin; g < end; ++g) {
            for (int r = o.groupStarts_[static_cast<std::size_t>(g)]; r < o.groupStarts_[static_cast<std::size_t>(g) + 1]; ++r) {
                const int planRun = o.groupRuns_[static_cast<std::size_t>(r)];
                const auto from = static_cast<std::size_t>(o.runStarts_[static_cast<std::size_t>(planRun)]);
                const auto to = std::min(static_cast<std::size_t>(o.runStarts_[static_cast<std::size_t>(planRun) + 1]), o.count_);
                for (std::size_t i = from; i < to; ++i) {
                    if (o.inPlace_[i] != 0) block.Execute(static_cast<int>(i), o.live_[i]);
                }
            }
        }
        block.Finish();
    }
    template <typename Job>
    static void RunStrays(void* context, int begin, int end) {
        const auto& run = *static_cast<Batches<Job>*>(context);
        const BulletMemoryOrder& o = *run.order;
        typename Job::Block block(*run.job);
        for (int b = begin; b < end; ++b) {
            for (int k = o.strayStarts_[static_cast<std::size_t>(b)]; k < o.strayStarts_[static_cast<std::size_t>(b) + 1]; ++k) {
                const auto i = static_cast<std::size_t>(o.strayList_[static_cast<std::size_t>(k)]);
                block.Execute(static_cast<int>(i), o.live_[i]);
            }
        }
        block.Finish();
    }

    static Key KeyOf(const Engine::Transform* transform);
    static std::size_t BucketOf(std::int32_t root);
    void Plan(const Engine::TransformAccessArray& bullets);
    /// The runs and groups over the current positions, all of them planned.
    void BuildRuns();
    /// Fills strayList_ and strayStarts_: the strays by bucket of their root, in index order.
    void GroupStrays();

    // Per position (index), kept in step with the system's arrays.
    std::vector<Engine::Transform*> live_;
    std::vector<Key> keys_;
    std::vector<std::uint8_t> inPlace_;  ///< 1: holds the bullet it held when the plan was made
    std::size_t count_ = 0;
    std::size_t strays_ = 0;

    // The plan: runs of one root over positions, and the runs grouped by root.
    bool planned_ = false;
    std::uint64_t hierarchyVersion_ = 0;
    std::size_t descents_ = 0;  ///< planned positions whose key is below the previous one
    std::vector<int> runStarts_;
    std::vector<int> groupRuns_;
    std::vector<int> groupStarts_{0};
    std::vector<std::pair<Key, int>> runKeys_;

    std::vector<int> strayList_;
    std::vector<int> strayStarts_;
    std::vector<int> strayFill_;
    std::vector<std::pair<Key, int>> sortScratch_;
    std::vector<Engine::Transform*> liveScratch_;
};

}  // namespace BulletJob
