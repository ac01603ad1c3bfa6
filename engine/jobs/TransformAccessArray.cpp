#include "engine/jobs/TransformAccessArray.h"

#include <algorithm>
#include <cstdint>
#include <utility>


namespace Engine {
namespace {

constexpr const char* kWhat = "transform access array";

}  // namespace

TransformAccessArray::ArrayState::ArrayState(Allocator kind, std::size_t capacity) {
    allocator = kind;
    entries.reserve(capacity);
}

void TransformAccessArray::ArrayState::FreeStorage() noexcept {
    entries.clear();
    entries.shrink_to_fit();
    grouping = Grouping{};
}

TransformAccessArray::TransformAccessArray(std::size_t capacity) : shared_(Shared::Make(Allocator::Persistent, capacity)) {}

TransformAccessArray::ArrayState& TransformAccessArray::State() const { return shared_.Live(kWhat); }

std::size_t TransformAccessArray::Length() const { return State().entries.size(); }

// Edits keep a valid grouping up to date; an invalid one is built whole at the next run.

void TransformAccessArray::Add(const Ref<Transform>& transform) {
    ArrayState& state = State();
    std::lock_guard lock(state.groupingLock);
    if (state.grouping.valid) state.grouping.Sync(state.entries);
    state.entries.push_back(transform);
    if (state.grouping.valid) state.grouping.Place(static_cast<int>(state.entries.size() - 1), transform.Get());
}

const Ref<Transform>& TransformAccessArray::Get(std::size_t index) const {
    const auto& entries = State().entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    return entries[index];
}

void TransformAccessArray::Set(std::size_t index, const Ref<Transform>& transform) {
    ArrayState& state = State();
    if (index >= state.entries.size()) JobDetail::ThrowIndex(kWhat, index, state.entries.size());
    std::lock_guard lock(state.groupingLock);
    Grouping& grouping = state.grouping;
    if (grouping.valid) {
        grouping.Sync(state.entries);
        grouping.Unplace(static_cast<int>(index));
    }
    state.entries[index] = transform;
    if (grouping.valid) grouping.Place(static_cast<int>(index), transform.Get());
}

void TransformAccessArray::RemoveAtSwapBack(std::size_t index) {
    ArrayState& state = State();
    auto& entries = state.entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    std::lock_guard lock(state.groupingLock);
    Grouping& grouping = state.grouping;
    const std::size_t last = entries.size() - 1;
    if (grouping.valid) {
        grouping.Sync(entries);
        grouping.Unplace(static_cast<int>(index));
        if (index != last) {
            // The moved entry keeps its transform and root; only its index changes.
            grouping.Unplace(static_cast<int>(last));
            grouping.live[index] = grouping.live[last];
            grouping.roots[index] = grouping.roots[last];
            grouping.Insert(static_cast<int>(index), grouping.roots[index]);
        }
        grouping.live.pop_back();
        grouping.roots.pop_back();
    }
    if (index != last) entries[index] = std::move(entries.back());
    entries.pop_back();
}

void TransformAccessArray::Clear() {
    ArrayState& state = State();
    std::lock_guard lock(state.groupingLock);
    state.entries.clear();
    state.grouping.valid = false;
}

void TransformAccessArray::Dispose() { shared_.Dispose(kWhat); }

const TransformAccessArray::Grouping& TransformAccessArray::ArrayState::Current() {
    std::lock_guard lock(groupingLock);
    grouping.Sync(entries);
    return grouping;
}

void TransformAccessArray::Grouping::Rebuild(const std::vector<Ref<Transform>>& entries) {
    for (Group& group : groups) {
        group.indices.clear();
        spare.push_back(std::move(group.indices));
    }
    groups.clear();
    groupOf.clear();
    live.clear();
    roots.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) Place(static_cast<int>(i), entries[i].Get());
    valid = true;
}

void TransformAccessArray::Grouping::Sync(const std::vector<Ref<Transform>>& entries) {
    const std::uint64_t now = Transform::HierarchyVersion();
    if (valid && version == now) return;
    if (valid) {
        for (std::uint64_t v = version + 1; v <= now; ++v) {
            const Transform* oldRoot = nullptr;
            if (!Transform::RootBeforeChange(v, oldRoot)) {
                valid = false;  // too much changed to follow change by change
                break;
            }
            Refresh(entries, oldRoot);
        }
    }
    if (!valid) Rebuild(entries);
    version = now;
}

void TransformAccessArray::Grouping::Place(int index, Transform* transform) {
    const auto at = static_cast<std::size_t>(index);
    const Transform* root = transform != nullptr ? &transform->Root() : nullptr;
    if (at == live.size()) {
        live.push_back(transform);
        roots.push_back(root);
    } else {
        live[at] = transform;
        roots[at] = root;
    }
    Insert(index, root);
}

void TransformAccessArray::Grouping::Unplace(int index) { Erase(index); }

void TransformAccessArray::Grouping::Refresh(const std::vector<Ref<Transform>>& entries, const Transform* oldRoot) {
    auto found = groupOf.find(oldRoot);
    if (found == groupOf.end()) return;  // no entry in the hierarchy that changed
    scratch = groups[static_cast<std::size_t>(found->second)].indices;
    for (const int index : scratch) {
        const auto at = static_cast<std::size_t>(index);
        Transform* transform = entries[at].Get();
        const Transform* root = transform != nullptr ? &transform->Root() : nullptr;
        if (transform == live[at] && root == roots[at]) continue;
        Erase(index);
        live[at] = transform;
        roots[at] = root;
        Insert(index, root);
    }
}

void TransformAccessArray::Grouping::Insert(int index, const Transform* root) {
    auto [found, added] = groupOf.try_emplace(root, static_cast<int>(groups.size()));
    if (added) {
        Group& group = groups.emplace_back();
        group.root = root;
        if (!spare.empty()) {
            group.indices = std::move(spare.back());
            spare.pop_back();
        }
    }
    std::vector<int>& indices = groups[static_cast<std::size_t>(found->second)].indices;
    if (indices.empty() || indices.back() < index) {
        indices.push_back(index);  // the usual case: entries are appended
    } else {
        indices.insert(std::lower_bound(indices.begin(), indices.end(), index), index);
    }
}

void TransformAccessArray::Grouping::Erase(int index) {
    auto found = groupOf.find(roots[static_cast<std::size_t>(index)]);
    const auto slot = static_cast<std::size_t>(found->second);
    std::vector<int>& indices = groups[slot].indices;
    indices.erase(std::lower_bound(indices.begin(), indices.end(), index));
    if (!indices.empty()) return;
    spare.push_back(std::move(indices));
    groupOf.erase(found);
    if (slot + 1 != groups.size()) {
        groups[slot] = std::move(groups.back());
        groupOf[groups[slot].root] = static_cast<int>(slot);
    }
    groups.pop_back();
}

void TransformAccessArray::ForEachReadOnly(int batch, void* context, IndexBody body) const {
    const Grouping& grouping = State().Current();
    struct ReadRun {
        Transform* const* live;
        void* context;
        IndexBody body;
    } run{grouping.live.data(), context, body};
    JobScheduler::ForEachBatch(static_cast<int>(grouping.live.size()), batch, &run, [](void* r, int begin, int end) {
        const auto& read = *static_cast<ReadRun*>(r);
        for (int i = begin; i < end; ++i) read.body(read.context, i, TransformAccess(read.live[i], false));
    });
}

void TransformAccessArray::ForEachWritable(void* context, IndexBody body) const {
    ArrayState& state = State();
    if (state.entries.empty()) return;
    // Writing a transform rewrites the world poses of its subtree, so everything under one
    // root goes to one thread.
    const Grouping& grouping = state.Current();
    auto runGroup = [&](const Grouping::Group& group) {
        for (const int index : group.indices) {
            body(context, index, TransformAccess(grouping.live[static_cast<std::size_t>(index)], true));
        }
    };
    if (JobScheduler::WorkerCount() == 0) {
        // Hierarchies in the order of their first entry: inline runs visit the entries the same
        // way every time, whatever order the groups were made in.
        for (std::size_t i = 0; i < grouping.live.size(); ++i) {
            const Grouping::Group& group =
                grouping.groups[static_cast<std::size_t>(grouping.groupOf.at(grouping.roots[i]))];
            if (group.indices.front() == static_cast<int>(i)) runGroup(group);
        }
        return;
    }
    struct WritableRun {
        const Grouping* grouping;
        void* context;
        IndexBody body;
    } run{&grouping, context, body};
    JobScheduler::ForEachBatch(static_cast<int>(grouping.groups.size()), 0, &run, [](void* r, int begin, int end) {
        const auto& write = *static_cast<WritableRun*>(r);
        const auto& live = write.grouping->live;
        for (int g = begin; g < end; ++g) {
            for (const int index : write.grouping->groups[static_cast<std::size_t>(g)].indices) {
                write.body(write.context, index, TransformAccess(live[static_cast<std::size_t>(index)], true));
            }
        }
    });
}

}  // namespace Engine
