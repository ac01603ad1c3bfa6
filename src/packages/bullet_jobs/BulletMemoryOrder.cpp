/*
 * Keeps a transform pointer and a sort key for each bullet index and turns them into work items
 * that hold one root's bullets together. Added and RemovedAt mirror an append and a
 * swap-with-last, recording what moved as strays, while Plan rereads the transforms and BuildRuns
 * declares all positions planned again. GroupStrays then pairs the root-sorted groups with the
 * key-sorted strays in one pass. TakeReorder only computes a permutation from the same keys;
 * Reordered applies it here and rebuilds the runs without looking the transforms up again.
 */
#include "src/packages/bullet_jobs/BulletMemoryOrder.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace BulletJob {
namespace {

constexpr int kResolveBatch = 1024;

struct ResolveRun {
    const Engine::TransformAccessArray* bullets;
    Engine::Transform** live;
    BulletMemoryOrder::Key* keys;
};

}  // namespace

// A null transform gets the lowest key there is, so empty entries sort to the front and share one
// root value.
BulletMemoryOrder::Key BulletMemoryOrder::KeyOf(const Engine::Transform* transform) {
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
    if (transform == nullptr) return {kNone, kNone};
    return {const_cast<Engine::Transform*>(transform)->Root().InstanceId(), transform->InstanceId()};
}

void BulletMemoryOrder::AddStray(std::size_t index) {
    strayAt_[index] = static_cast<int>(strayList_.size());
    strayList_.push_back(static_cast<int>(index));
}

// Overwrites the entry instead of erasing it: erasing would shift the later entries and invalidate
// their strayAt_ values.
void BulletMemoryOrder::DropStray(std::size_t index) {
    strayList_[static_cast<std::size_t>(strayAt_[index])] = kDropped;
}

void BulletMemoryOrder::Added(const Engine::Ref<Engine::Transform>& transform) {
    Engine::Transform* live = transform.Get();
    live_.push_back(live);
    keys_.push_back(KeyOf(live));
    inPlace_.push_back(0);
    // Placeholder that AddStray fills in; the slot has to exist before that call, and count_ is
    // still the new bullet's index there.
    strayAt_.push_back(0);
    AddStray(count_);
    ++count_;
    ++strays_;
}

// With five planned bullets, RemovedAt(1, 4) moves bullet 4 to position 1 and lists 1 as a stray.
// runStarts_ still ends at 5 afterwards, which is why RunGroup clamps to count_.
void BulletMemoryOrder::RemovedAt(std::size_t index, std::size_t last) {
    // Has to come first, since strayAt_[index] may be overwritten below and the old list entry
    // could then no longer be found.
    if (inPlace_[index] == 0) {
        DropStray(index);
        --strays_;
    }
    if (index != last) {
        live_[index] = live_[last];
        keys_[index] = keys_[last];
        if (inPlace_[last] == 0) {
            // Same key, new position: its place in the sorted list still holds.
            strayAt_[index] = strayAt_[last];
            strayList_[static_cast<std::size_t>(strayAt_[index])] = static_cast<int>(index);
        } else {
            AddStray(index);
            ++strays_;
        }
        inPlace_[index] = 0;
    }
    live_.pop_back();
    keys_.pop_back();
    inPlace_.pop_back();
    strayAt_.pop_back();
    --count_;
}

void BulletMemoryOrder::Clear() {
    live_.clear();
    keys_.clear();
    inPlace_.clear();
    strayAt_.clear();
    strayList_.clear();
    sortedStrays_ = 0;
    items_.clear();
    count_ = 0;
    strays_ = 0;
    planned_ = false;
    descents_ = 0;
    runStarts_.assign(1, 0);
    groupRuns_.clear();
    // The single 0 means no groups; GroupStrays subtracts one from this size, so the vector must
    // not be empty.
    groupStarts_.assign(1, 0);
    groupRoots_.clear();
}

void BulletMemoryOrder::Prepare(const Engine::TransformAccessArray& bullets) {
    if (planned_ && hierarchyVersion_ == Engine::Transform::HierarchyVersion() && count_ == bullets.Length()) return;
    Plan(bullets);
}

void BulletMemoryOrder::Plan(const Engine::TransformAccessArray& bullets) {
    // Read before the transforms are resolved, so a hierarchy change during the pass leaves an
    // older version stored and Prepare plans again.
    const std::uint64_t version = Engine::Transform::HierarchyVersion();
    count_ = bullets.Length();
    live_.resize(count_);
    keys_.resize(count_);
    ResolveRun resolve{&bullets, live_.data(), keys_.data()};
    Engine::JobScheduler::ForEachBatch(static_cast<int>(count_), kResolveBatch, &resolve, [](void* r, int begin, int end) {
        const auto& run = *static_cast<ResolveRun*>(r);
        for (int i = begin; i < end; ++i) {
            Engine::Transform* live = run.bullets->Get(static_cast<std::size_t>(i)).Get();
            run.live[i] = live;
            run.keys[i] = KeyOf(live);
        }
    });
    BuildRuns();
    planned_ = true;
    hierarchyVersion_ = version;
}

// Example: roots 5, 5, 9, 5 give runStarts_ 0, 2, 3, 4 and one descent. Grouping gives groupRuns_
// 0, 2, 1 with groupStarts_ 0, 2, 3 and groupRoots_ 5, 9.
void BulletMemoryOrder::BuildRuns() {
    inPlace_.assign(count_, 1);
    strayAt_.resize(count_);
    strayList_.clear();
    sortedStrays_ = 0;
    strays_ = 0;
    descents_ = 0;
    runStarts_.clear();
    for (std::size_t i = 0; i < count_; ++i) {
        if (i == 0 || keys_[i].root != keys_[i - 1].root) runStarts_.push_back(static_cast<int>(i));
        if (i > 0 && keys_[i] < keys_[i - 1]) ++descents_;
    }
    const std::size_t runs = runStarts_.size();
    runStarts_.push_back(static_cast<int>(count_));
    // Runs of one root may repeat when the order has drifted: they are grouped so that each
    // root still goes to one thread.
    runKeys_.resize(runs);
    for (std::size_t r = 0; r < runs; ++r) {
        // The run number breaks ties between equal roots, so a root's runs stay in index order.
        runKeys_[r] = {Key{keys_[static_cast<std::size_t>(runStarts_[r])].root, 0}, static_cast<int>(r)};
    }
    if (!std::is_sorted(runKeys_.begin(), runKeys_.end())) std::sort(runKeys_.begin(), runKeys_.end());
    groupRuns_.resize(runs);
    groupStarts_.clear();
    groupRoots_.clear();
    for (std::size_t r = 0; r < runs; ++r) {
        groupRuns_[r] = runKeys_[r].second;
        if (r == 0 || runKeys_[r].first.root != runKeys_[r - 1].first.root) {
            groupStarts_.push_back(static_cast<int>(r));
            groupRoots_.push_back(runKeys_[r].first.root);
        }
    }
    groupStarts_.push_back(static_cast<int>(runs));
}

void BulletMemoryOrder::SortStrays() {
    const auto before = [this](int a, int b) {
        const Key& ka = keys_[static_cast<std::size_t>(a)];
        const Key& kb = keys_[static_cast<std::size_t>(b)];
        return ka < kb || (ka == kb && a < b);
    };
    const auto added = strayList_.begin() + static_cast<std::ptrdiff_t>(sortedStrays_);
    const auto sortedEnd = std::remove(strayList_.begin(), added, kDropped);
    // Each part is compacted separately because remove keeps relative order: the first part stays
    // sorted, and only the second needs a sort.
    const auto addedEnd = std::remove(added, strayList_.end(), kDropped);
    std::sort(added, addedEnd, before);
    // Merging the sorted part with the new ones costs a pass over the strays only.
    strayScratch_.clear();
    std::merge(strayList_.begin(), sortedEnd, added, addedEnd, std::back_inserter(strayScratch_), before);
    strayList_.swap(strayScratch_);
    // Positions in the list have shifted, so the back references are rewritten for later DropStray
    // and RemovedAt calls.
    for (std::size_t k = 0; k < strayList_.size(); ++k) strayAt_[static_cast<std::size_t>(strayList_[k])] = static_cast<int>(k);
    sortedStrays_ = strayList_.size();
}

void BulletMemoryOrder::GroupStrays() {
    items_.clear();
    if (strays_ > 0) SortStrays();
    const auto rootAt = [this](std::size_t k) { return keys_[static_cast<std::size_t>(strayList_[k])].root; };
    // With no strays the sort is skipped, and the list may still hold dropped entries that must
    // not be used as indices.
    const std::size_t strays = strays_ > 0 ? strayList_.size() : 0;
    const std::size_t groups = groupStarts_.size() - 1;
    std::size_t k = 0;
    for (std::size_t g = 0; g <= groups; ++g) {
        // Strays of roots below this group's (or after the last group) form items of their own.
        const bool last = g == groups;
        while (k < strays && (last || rootAt(k) < groupRoots_[g])) {
            const std::size_t begin = k;
            // An item closes at kStrayItem entries only where the root changes: 60 strays of one
            // root followed by 10 of the next make one item of 70. The size test also keeps k - 1
            // from being read at the item's start.
            while (k < strays && (last || rootAt(k) < groupRoots_[g]) &&
                   (k - begin < static_cast<std::size_t>(kStrayItem) || rootAt(k) == rootAt(k - 1))) {
                ++k;
            }
            items_.push_back({-1, static_cast<int>(begin), static_cast<int>(k)});
        }
        if (last) break;
        const std::size_t begin = k;
        while (k < strays && rootAt(k) == groupRoots_[g]) ++k;
        // Added even when the stray range is empty, because the group's planned positions still
        // have to run.
        items_.push_back({static_cast<int>(g), static_cast<int>(begin), static_cast<int>(k)});
    }
}

bool BulletMemoryOrder::TakeReorder(std::vector<int>& order) {
    if (!planned_ || count_ < kReorderMinBullets) return false;
    // After a hierarchy change the keys are stale; the next plan measures the order again.
    if (hierarchyVersion_ != Engine::Transform::HierarchyVersion()) return false;
    // With 2048 bullets, 255 disordered positions give 2040 and no reorder; 256 give 2048 and go
    // ahead.
    if ((strays_ + descents_) * kDisorderShare < count_) return false;
    order.resize(count_);
    if (descents_ == 0) {
        // The planned positions are in key order already: merge the sorted strays into them.
        SortStrays();
        std::size_t body = 0;
        std::size_t stray = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            while (body < count_ && inPlace_[body] == 0) ++body;
            // On equal keys the planned bullet goes first. The body == count_ test comes before
            // the key comparison so that keys_ is not read past its end.
            const bool takeStray =
                stray < strayList_.size() &&
                (body == count_ || keys_[static_cast<std::size_t>(strayList_[stray])] < keys_[body]);
            order[k] = takeStray ? strayList_[stray++] : static_cast<int>(body++);
        }
    } else {
        // Planned positions are out of order themselves, so a merge would not work; everything is
        // sorted, with the old index breaking ties.
        sortScratch_.clear();
        for (std::size_t i = 0; i < count_; ++i) sortScratch_.emplace_back(keys_[i], static_cast<int>(i));
        std::sort(sortScratch_.begin(), sortScratch_.end());
        for (std::size_t k = 0; k < count_; ++k) order[k] = sortScratch_[k].second;
    }
    return true;
}

// Expects the permutation from TakeReorder with no Added or RemovedAt in between, as order is read
// for count_ entries.
void BulletMemoryOrder::Reordered(const std::vector<int>& order) {
    sortScratch_.resize(count_);
    for (std::size_t k = 0; k < count_; ++k) sortScratch_[k] = {keys_[static_cast<std::size_t>(order[k])], 0};
    std::vector<Engine::Transform*>& moved = liveScratch_;
    moved.resize(count_);
    for (std::size_t k = 0; k < count_; ++k) moved[k] = live_[static_cast<std::size_t>(order[k])];
    live_.swap(moved);
    for (std::size_t k = 0; k < count_; ++k) keys_[k] = sortScratch_[k].first;
    // Clears the strays and plans the new positions; hierarchyVersion_ stays valid because
    // TakeReorder has just checked it.
    BuildRuns();
}

}  // namespace BulletJob
