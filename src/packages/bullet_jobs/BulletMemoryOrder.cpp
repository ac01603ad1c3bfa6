#include "src/packages/bullet_jobs/BulletMemoryOrder.h"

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

BulletMemoryOrder::Key BulletMemoryOrder::KeyOf(const Engine::Transform* transform) {
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min();
    if (transform == nullptr) return {kNone, kNone};
    return {const_cast<Engine::Transform*>(transform)->Root().InstanceId(), transform->InstanceId()};
}

std::size_t BulletMemoryOrder::BucketOf(std::int32_t root) {
    static_assert(kStrayBuckets == 256);
    return (static_cast<std::uint32_t>(root) * 2654435761u) >> 24;
}

void BulletMemoryOrder::Added(const Engine::Ref<Engine::Transform>& transform) {
    Engine::Transform* live = transform.Get();
    live_.push_back(live);
    keys_.push_back(KeyOf(live));
    inPlace_.push_back(0);
    ++count_;
    ++strays_;
}

void BulletMemoryOrder::RemovedAt(std::size_t index, std::size_t last) {
    if (index != last) {
        if (inPlace_[index] != 0) ++strays_;
        live_[index] = live_[last];
        keys_[index] = keys_[last];
        inPlace_[index] = 0;
    }
    if (inPlace_[last] == 0) --strays_;
    live_.pop_back();
    keys_.pop_back();
    inPlace_.pop_back();
    --count_;
}

void BulletMemoryOrder::Clear() {
    live_.clear();
    keys_.clear();
    inPlace_.clear();
    count_ = 0;
    strays_ = 0;
    planned_ = false;
    descents_ = 0;
    runStarts_.assign(1, 0);
    groupRuns_.clear();
    groupStarts_.assign(1, 0);
}

void BulletMemoryOrder::Prepare(const Engine::TransformAccessArray& bullets) {
    if (planned_ && hierarchyVersion_ == Engine::Transform::HierarchyVersion() && count_ == bullets.Length()) return;
    Plan(bullets);
}

void BulletMemoryOrder::Plan(const Engine::TransformAccessArray& bullets) {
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

void BulletMemoryOrder::BuildRuns() {
    inPlace_.assign(count_, 1);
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
        runKeys_[r] = {Key{keys_[static_cast<std::size_t>(runStarts_[r])].root, 0}, static_cast<int>(r)};
    }
    if (!std::is_sorted(runKeys_.begin(), runKeys_.end())) std::sort(runKeys_.begin(), runKeys_.end());
    groupRuns_.resize(runs);
    groupStarts_.clear();
    for (std::size_t r = 0; r < runs; ++r) {
        groupRuns_[r] = runKeys_[r].second;
        if (r == 0 || runKeys_[r].first.root != runKeys_[r - 1].first.root) groupStarts_.push_back(static_cast<int>(r));
    }
    groupStarts_.push_back(static_cast<int>(runs));
}

void BulletMemoryOrder::GroupStrays() {
    strayStarts_.assign(kStrayBuckets + 1, 0);
    for (std::size_t i = 0; i < count_; ++i) {
        if (inPlace_[i] == 0) ++strayStarts_[BucketOf(keys_[i].root) + 1];
    }
    for (std::size_t b = 0; b < kStrayBuckets; ++b) strayStarts_[b + 1] += strayStarts_[b];
    strayList_.resize(static_cast<std::size_t>(strayStarts_[kStrayBuckets]));
    strayFill_.assign(strayStarts_.begin(), strayStarts_.end() - 1);
    for (std::size_t i = 0; i < count_; ++i) {
        if (inPlace_[i] == 0) strayList_[static_cast<std::size_t>(strayFill_[BucketOf(keys_[i].root)]++)] = static_cast<int>(i);
    }
}

bool BulletMemoryOrder::TakeReorder(std::vector<int>& order) {
    if (!planned_ || count_ < kReorderMinBullets) return false;
    // After a hierarchy change the keys are stale; the next plan measures the order again.
    if (hierarchyVersion_ != Engine::Transform::HierarchyVersion()) return false;
    if ((strays_ + descents_) * kDisorderShare < count_) return false;
    order.resize(count_);
    sortScratch_.clear();
    if (descents_ == 0) {
        // The planned positions are in key order already: merge the sorted strays into them.
        for (std::size_t i = 0; i < count_; ++i) {
            if (inPlace_[i] == 0) sortScratch_.emplace_back(keys_[i], static_cast<int>(i));
        }
        std::sort(sortScratch_.begin(), sortScratch_.end());
        std::size_t body = 0;
        std::size_t stray = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            while (body < count_ && inPlace_[body] == 0) ++body;
            const bool takeStray = stray < sortScratch_.size() &&
                                   (body == count_ || sortScratch_[stray].first < keys_[body]);
            order[k] = takeStray ? sortScratch_[stray++].second : static_cast<int>(body++);
        }
    } else {
        for (std::size_t i = 0; i < count_; ++i) sortScratch_.emplace_back(keys_[i], static_cast<int>(i));
        std::sort(sortScratch_.begin(), sortScratch_.end());
        for (std::size_t k = 0; k < count_; ++k) order[k] = sortScratch_[k].second;
    }
    return true;
}

void BulletMemoryOrder::Reordered(const std::vector<int>& order) {
    sortScratch_.resize(count_);
    for (std::size_t k = 0; k < count_; ++k) sortScratch_[k] = {keys_[static_cast<std::size_t>(order[k])], 0};
    std::vector<Engine::Transform*>& moved = liveScratch_;
    moved.resize(count_);
    for (std::size_t k = 0; k < count_; ++k) moved[k] = live_[static_cast<std::size_t>(order[k])];
    live_.swap(moved);
    for (std::size_t k = 0; k < count_; ++k) keys_[k] = sortScratch_[k].first;
    BuildRuns();
}

}  // namespace BulletJob
