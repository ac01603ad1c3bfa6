#include "engine/jobs/TransformAccessArray.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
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
        grouping.Erase(static_cast<int>(index));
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
        grouping.Erase(static_cast<int>(index));
        if (index != last) {
            // The moved entry keeps its transform and root; only its index changes.
            grouping.Erase(static_cast<int>(last));
            grouping.live[index] = grouping.live[last];
            grouping.roots[index] = grouping.roots[last];
            grouping.Insert(static_cast<int>(index), grouping.roots[index]);
        }
        grouping.live.pop_back();
        grouping.roots.pop_back();
        grouping.slots.pop_back();
    }
    if (index != last) entries[index] = std::move(entries.back());
    entries.pop_back();
}

void TransformAccessArray::Permute(std::span<const int> order) {
    ArrayState& state = State();
    auto& entries = state.entries;
    if (order.size() != entries.size()) throw std::invalid_argument("a permutation must name every entry once");
    std::vector<bool> taken(entries.size(), false);
    for (const int from : order) {
        if (from < 0 || static_cast<std::size_t>(from) >= entries.size() || taken[static_cast<std::size_t>(from)]) {
            throw std::invalid_argument("a permutation must name every entry once");
        }
        taken[static_cast<std::size_t>(from)] = true;
    }
    std::vector<Ref<Transform>> moved;
    moved.reserve(entries.capacity());
    for (const int from : order) moved.push_back(std::move(entries[static_cast<std::size_t>(from)]));
    std::lock_guard lock(state.groupingLock);
    entries.swap(moved);
    state.grouping.valid = false;  // every group's indices change: built again at the next use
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
    groups.clear();
    freeSlots.clear();
    groupOf.clear();
    live.clear();
    roots.clear();
    slots.clear();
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
        slots.push_back(-1);
    } else {
        live[at] = transform;
        roots[at] = root;
    }
    Insert(index, root);
}

void TransformAccessArray::Grouping::Refresh(const std::vector<Ref<Transform>>& entries, const Transform* oldRoot) {
    auto found = groupOf.find(oldRoot);
    if (found == groupOf.end()) return;  // no entry in the hierarchy that changed
    const Group& group = groups[static_cast<std::size_t>(found->second)];
    scratch.assign(1, group.first);
    scratch.insert(scratch.end(), group.rest.begin(), group.rest.end());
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
    auto [found, added] = groupOf.try_emplace(root, -1);
    if (added) {
        if (freeSlots.empty()) {
            found->second = static_cast<int>(groups.size());
            groups.emplace_back();
        } else {
            found->second = freeSlots.back();
            freeSlots.pop_back();
        }
        groups[static_cast<std::size_t>(found->second)].root = root;
    }
    slots[static_cast<std::size_t>(index)] = found->second;
    Group& group = groups[static_cast<std::size_t>(found->second)];
    std::vector<int>& rest = group.rest;
    if (group.first < 0) {
        group.first = index;
    } else if (index < group.first) {
        rest.insert(rest.begin(), group.first);
        group.first = index;
    } else if (rest.empty() || rest.back() < index) {
        rest.push_back(index);  // the usual case: entries are appended
    } else {
        rest.insert(std::lower_bound(rest.begin(), rest.end(), index), index);
    }
}

void TransformAccessArray::Grouping::Erase(int index) {
    const int slot = slots[static_cast<std::size_t>(index)];
    Group& group = groups[static_cast<std::size_t>(slot)];
    std::vector<int>& rest = group.rest;
    if (index != group.first) {
        rest.erase(std::lower_bound(rest.begin(), rest.end(), index));
        return;
    }
    if (!rest.empty()) {
        group.first = rest.front();
        rest.erase(rest.begin());
        return;
    }
    groupOf.erase(group.root);
    group.root = nullptr;
    group.first = -1;
    freeSlots.push_back(slot);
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
    struct WritableRun {
        const Grouping* grouping;
        void* context;
        IndexBody body;
        void RunGroup(const Grouping::Group& group) const {
            if (group.first < 0) return;  // a free slot
            const auto& live = grouping->live;
            body(context, group.first, TransformAccess(live[static_cast<std::size_t>(group.first)], true));
            for (const int index : group.rest) {
                body(context, index, TransformAccess(live[static_cast<std::size_t>(index)], true));
            }
        }
    } run{&grouping, context, body};
    if (JobScheduler::WorkerCount() == 0) {
        // Hierarchies in the order of their first entry: inline runs visit the entries the same
        // way every time, whatever order the groups were made in.
        for (std::size_t i = 0; i < grouping.live.size(); ++i) {
            const Grouping::Group& group = grouping.groups[static_cast<std::size_t>(grouping.slots[i])];
            if (group.first == static_cast<int>(i)) run.RunGroup(group);
        }
        return;
    }
    JobScheduler::ForEachBatch(static_cast<int>(grouping.groups.size()), 0, &run, [](void* r, int begin, int end) {
        const auto& write = *static_cast<const WritableRun*>(r);
        for (int g = begin; g < end; ++g) write.RunGroup(write.grouping->groups[static_cast<std::size_t>(g)]);
    });
}

}  // namespace Engine
