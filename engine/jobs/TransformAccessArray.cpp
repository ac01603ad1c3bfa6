#include "engine/jobs/TransformAccessArray.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>


namespace Engine {
namespace {

constexpr const char* kWhat = "transform access array";

struct WritableRun {
    Transform* const* live;
    const int* sorted;
    const int* groupStarts;
    const int* groupOrder;
    void* context;
    TransformAccessArray::IndexBody body;
};

}  // namespace

TransformAccessArray::ArrayState::ArrayState(Allocator kind, std::size_t capacity) {
    allocator = kind;
    entries.reserve(capacity);
}

void TransformAccessArray::ArrayState::FreeStorage() noexcept {
    entries.clear();
    entries.shrink_to_fit();
    resolved = Resolved{};
}

TransformAccessArray::TransformAccessArray(std::size_t capacity) : shared_(Shared::Make(Allocator::Persistent, capacity)) {}

TransformAccessArray::ArrayState& TransformAccessArray::State() const { return shared_.Live(kWhat); }

std::size_t TransformAccessArray::Length() const { return State().entries.size(); }

void TransformAccessArray::Add(const Ref<Transform>& transform) {
    ArrayState& state = State();
    state.entries.push_back(transform);
    state.EntriesChanged();
}

const Ref<Transform>& TransformAccessArray::Get(std::size_t index) const {
    const auto& entries = State().entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    return entries[index];
}

void TransformAccessArray::Set(std::size_t index, const Ref<Transform>& transform) {
    ArrayState& state = State();
    if (index >= state.entries.size()) JobDetail::ThrowIndex(kWhat, index, state.entries.size());
    state.entries[index] = transform;
    state.EntriesChanged();
}

void TransformAccessArray::RemoveAtSwapBack(std::size_t index) {
    ArrayState& state = State();
    auto& entries = state.entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    if (index + 1 != entries.size()) entries[index] = std::move(entries.back());
    entries.pop_back();
    state.EntriesChanged();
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
    entries.swap(moved);
    state.EntriesChanged();
}

void TransformAccessArray::Clear() {
    ArrayState& state = State();
    state.entries.clear();
    state.EntriesChanged();
}

void TransformAccessArray::Dispose() { shared_.Dispose(kWhat); }

void TransformAccessArray::ForEachReadOnly(int batch, void* context, IndexBody body) const {
    const Resolved& resolved = State().Current(false);
    struct ReadRun {
        Transform* const* live;
        void* context;
        IndexBody body;
    } run{resolved.live.data(), context, body};
    JobScheduler::ForEachBatch(static_cast<int>(resolved.live.size()), batch, &run, [](void* r, int begin, int end) {
        const auto& read = *static_cast<ReadRun*>(r);
        for (int i = begin; i < end; ++i) read.body(read.context, i, TransformAccess(read.live[i], false));
    });
}

const TransformAccessArray::Resolved& TransformAccessArray::ArrayState::Current(bool grouped) {
    std::lock_guard lock(resolvedLock);
    const std::uint64_t version = Transform::HierarchyVersion();
    if (!resolved.liveValid || resolved.liveVersion != version) {
        resolved.Resolve(entries);
        resolved.liveVersion = version;
        resolved.liveValid = true;
    }
    if (grouped && (!resolved.groupValid || resolved.groupVersion != version)) {
        resolved.Group();
        resolved.groupVersion = version;
        resolved.groupValid = true;
    }
    return resolved;
}

void TransformAccessArray::Resolved::Resolve(const std::vector<Ref<Transform>>& entries) {
    live.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) live[i] = entries[i].Get();
}

void TransformAccessArray::Resolved::Group() {
    const auto count = static_cast<int>(live.size());
    keyed.resize(live.size());
    for (int i = 0; i < count; ++i) {
        Transform* transform = live[static_cast<std::size_t>(i)];
        // Invalid entries (root 0) form one group of their own.
        keyed[static_cast<std::size_t>(i)] = {transform ? reinterpret_cast<std::uintptr_t>(&transform->Root()) : 0, i};
    }
    std::sort(keyed.begin(), keyed.end());
    sorted.resize(live.size());
    starts.clear();
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        sorted[at] = keyed[at].second;
        if (i == 0 || keyed[at].first != keyed[at - 1].first) starts.push_back(i);
    }
    const auto groups = static_cast<int>(starts.size());
    starts.push_back(count);
    // Hierarchies in the order of their first entry, not of their addresses: inline runs then
    // visit the entries in the same order every time.
    order.resize(static_cast<std::size_t>(groups));
    for (int g = 0; g < groups; ++g) order[static_cast<std::size_t>(g)] = g;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return sorted[static_cast<std::size_t>(starts[static_cast<std::size_t>(a)])] <
               sorted[static_cast<std::size_t>(starts[static_cast<std::size_t>(b)])];
    });
}

void TransformAccessArray::ForEachWritable(void* context, IndexBody body) const {
    ArrayState& state = State();
    if (state.entries.empty()) return;
    // Writing a transform rewrites the world poses of its subtree, so everything under one
    // root goes to one thread. Roots change only when the hierarchy does: the grouping is
    // rebuilt then, not every tick.
    const Resolved& resolved = state.Current(true);
    WritableRun run{resolved.live.data(), resolved.sorted.data(), resolved.starts.data(), resolved.order.data(),
                    context, body};
    // Groups are whole hierarchies; runs of them go to threads as the scheduler sees fit.
    JobScheduler::ForEachBatch(static_cast<int>(resolved.order.size()), 0, &run, [](void* r, int begin, int end) {
        const auto& write = *static_cast<WritableRun*>(r);
        for (int at = begin; at < end; ++at) {
            const int g = write.groupOrder[at];
            for (int k = write.groupStarts[g]; k < write.groupStarts[g + 1]; ++k) {
                const int index = write.sorted[k];
                write.body(write.context, index, TransformAccess(write.live[index], true));
            }
        }
    });
}

}  // namespace Engine
