#pragma once
// Internal: keeps the alive bullets' index order following their transforms (grouped by
// hierarchy root, then in creation order, which is how transforms lie in memory) and plans the
// writing move job without regrouping every tick.
//
// Removal swaps the last bullet into the hole, and new bullets go to the end, so after churn
// index order stops following memory. Positions that changed since the plan was made are
// "strays": the move job runs each root's planned positions (in index order) and then that
// root's strays (in memory order) on one thread. The strays are kept in a list sorted by key,
// into which each tick merges only the ones it has not seen, so handling them costs in
// proportion to their number, not to the set's. Once strays or out-of-order positions make up
// a fair share of the set, the system reorders its arrays (TakeReorder).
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
    /// Strays of roots without planned bullets are handed out in items of about this many.
    static constexpr int kStrayItem = 64;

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
        Batches<Job> run{this, &job};
        GroupStrays();
        Engine::JobScheduler::ForEachBatch(static_cast<int>(items_.size()), 0, &run, &RunItems<Job>);
    }

    std::size_t StrayCount() const { return strays_; }
    /// Hints the cache about what RemovedAt(index, ...) reads; changes nothing.
    void Prefetch(std::size_t index) const {
        if (index >= count_) return;
        __builtin_prefetch(&live_[index]);
        __builtin_prefetch(&keys_[index]);
        __builtin_prefetch(&inPlace_[index]);
        __builtin_prefetch(&strayAt_[index]);
    }

private:
    template <typename Job>
    struct Batches {
        BulletMemoryOrder* order;
        Job* job;
    };
    /// One root's work for one thread: its planned runs (group, or -1), then its strays.
    struct Item {
        int group = -1;
        int strayBegin = 0;
        int strayEnd = 0;
    };
    template <typename Job>
    static void RunItems(void* context, int begin, int end) {
        const auto& run = *static_cast<Batches<Job>*>(context);
        const BulletMemoryOrder& o = *run.order;
        typename Job::Block block(*run.job);
        for (int t = begin; t < end; ++t) {
            const Item& item = o.items_[static_cast<std::size_t>(t)];
            if (item.group >= 0) o.RunGroup(block, static_cast<std::size_t>(item.group));
            for (auto k = static_cast<std::size_t>(item.strayBegin); k < static_cast<std::size_t>(item.strayEnd); ++k) {
                const auto i = static_cast<std::size_t>(o.strayList_[k]);
                block.Execute(static_cast<int>(i), o.live_[i]);
            }
        }
        block.Finish();
    }
    template <typename Block>
    void RunGroup(Block& block, std::size_t g) const {
        for (int r = groupStarts_[g]; r < groupStarts_[g + 1]; ++r) {
            const auto planRun = static_cast<std::size_t>(groupRuns_[static_cast<std::size_t>(r)]);
            const auto from = static_cast<std::size_t>(runStarts_[planRun]);
            const auto to = std::min(static_cast<std::size_t>(runStarts_[planRun + 1]), count_);
            for (std::size_t i = from; i < to; ++i) {
                if (inPlace_[i] != 0) block.Execute(static_cast<int>(i), live_[i]);
            }
        }
    }

    static constexpr int kDropped = -1;

    static Key KeyOf(const Engine::Transform* transform);
    void Plan(const Engine::TransformAccessArray& bullets);
    /// The runs and groups over the current positions, all of them planned.
    void BuildRuns();
    void AddStray(std::size_t index);
    void DropStray(std::size_t index);
    /// Brings the stray list into key order, without dropped entries.
    void SortStrays();
    /// SortStrays, then fills items_: each planned group with its root's strays, and the
    /// strays of roots without one.
    void GroupStrays();

    // Per position (index), kept in step with the system's arrays.
    std::vector<Engine::Transform*> live_;
    std::vector<Key> keys_;
    std::vector<std::uint8_t> inPlace_;  ///< 1: holds the bullet it held when the plan was made
    std::vector<int> strayAt_;           ///< a stray's entry in strayList_
    std::size_t count_ = 0;
    std::size_t strays_ = 0;

    // The plan: runs of one root over positions, and the runs grouped by root.
    bool planned_ = false;
    std::uint64_t hierarchyVersion_ = 0;
    std::size_t descents_ = 0;  ///< planned positions whose key is below the previous one
    std::vector<int> runStarts_;
    std::vector<int> groupRuns_;
    std::vector<int> groupStarts_{0};
    std::vector<std::int32_t> groupRoots_;
    std::vector<std::pair<Key, int>> runKeys_;

    // The strays' positions: [0, sortedStrays_) in key order, then those added since, unsorted;
    // entries of positions that stopped being strays are kDropped until the next sort.
    std::vector<int> strayList_;
    std::size_t sortedStrays_ = 0;
    std::vector<Item> items_;
    std::vector<int> strayScratch_;
    std::vector<std::pair<Key, int>> sortScratch_;
    std::vector<Engine::Transform*> liveScratch_;
};

}  // namespace BulletJob
