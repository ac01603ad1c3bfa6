#include "engine/jobs/TransformAccessArray.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/jobs/NativeArray.h"

namespace Engine {
namespace {

constexpr const char* kWhat = "transform access array";

struct Entry {
    std::uintptr_t root;  // 0 for invalid entries, which form one group of their own
    int index;
    bool operator<(const Entry& other) const {
        return root != other.root ? root < other.root : index < other.index;
    }
};

struct WritableRun {
    const std::vector<Ref<Transform>>* entries;
    const Entry* sorted;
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
}

TransformAccessArray::TransformAccessArray(std::size_t capacity) : shared_(Shared::Make(Allocator::Persistent, capacity)) {}

TransformAccessArray::ArrayState& TransformAccessArray::State() const { return shared_.Live(kWhat); }

std::size_t TransformAccessArray::Length() const { return State().entries.size(); }

void TransformAccessArray::Add(const Ref<Transform>& transform) { State().entries.push_back(transform); }

const Ref<Transform>& TransformAccessArray::Get(std::size_t index) const {
    const auto& entries = State().entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    return entries[index];
}

void TransformAccessArray::Set(std::size_t index, const Ref<Transform>& transform) {
    auto& entries = State().entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    entries[index] = transform;
}

void TransformAccessArray::RemoveAtSwapBack(std::size_t index) {
    auto& entries = State().entries;
    if (index >= entries.size()) JobDetail::ThrowIndex(kWhat, index, entries.size());
    if (index + 1 != entries.size()) entries[index] = std::move(entries.back());
    entries.pop_back();
}

void TransformAccessArray::Clear() { State().entries.clear(); }

void TransformAccessArray::Dispose() { shared_.Dispose(kWhat); }

void TransformAccessArray::ForEachReadOnly(int batch, void* context, IndexBody body) const {
    struct ReadRun {
        const std::vector<Ref<Transform>>* entries;
        void* context;
        IndexBody body;
    } run{&State().entries, context, body};
    JobScheduler::ForEachBatch(static_cast<int>(run.entries->size()), batch, &run, [](void* r, int begin, int end) {
        const auto& read = *static_cast<ReadRun*>(r);
        for (int i = begin; i < end; ++i) {
            read.body(read.context, i, TransformAccess((*read.entries)[static_cast<std::size_t>(i)].Get(), false));
        }
    });
}

void TransformAccessArray::ForEachWritable(void* context, IndexBody body) const {
    const auto& entries = State().entries;
    const int count = static_cast<int>(entries.size());
    if (count == 0) return;
    // Writing a transform rewrites the world poses of its subtree, so everything under one
    // root goes to one thread. Scratch comes from the frame arena: no malloc in steady state.
    NativeArray<Entry> sorted(entries.size(), Allocator::TempJob, NativeArrayOptions::UninitializedMemory);
    NativeArray<int> groupStarts(entries.size() + 1, Allocator::TempJob, NativeArrayOptions::UninitializedMemory);
    Entry* order = sorted.AsSpan().data();
    for (int i = 0; i < count; ++i) {
        Transform* transform = entries[static_cast<std::size_t>(i)].Get();
        order[i] = {transform ? reinterpret_cast<std::uintptr_t>(&transform->Root()) : 0, i};
    }
    std::sort(order, order + count);
    int* starts = groupStarts.AsSpan().data();
    int groups = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || order[i].root != order[i - 1].root) starts[groups++] = i;
    }
    starts[groups] = count;
    // Hierarchies in the order of their first entry, not of their addresses: inline runs then
    // visit the entries in the same order every time.
    NativeArray<int> groupOrder(static_cast<std::size_t>(groups), Allocator::TempJob,
                                NativeArrayOptions::UninitializedMemory);
    int* byFirstEntry = groupOrder.AsSpan().data();
    for (int g = 0; g < groups; ++g) byFirstEntry[g] = g;
    std::sort(byFirstEntry, byFirstEntry + groups,
              [&](int a, int b) { return order[starts[a]].index < order[starts[b]].index; });

    WritableRun run{&entries, order, starts, byFirstEntry, context, body};
    // Groups are whole hierarchies; runs of them go to threads as the scheduler sees fit.
    JobScheduler::ForEachBatch(groups, 0, &run, [](void* r, int begin, int end) {
        const auto& write = *static_cast<WritableRun*>(r);
        for (int at = begin; at < end; ++at) {
            const int g = write.groupOrder[at];
            for (int k = write.groupStarts[g]; k < write.groupStarts[g + 1]; ++k) {
                const int index = write.sorted[k].index;
                write.body(write.context, index,
                           TransformAccess((*write.entries)[static_cast<std::size_t>(index)].Get(), true));
            }
        }
    });
}

}  // namespace Engine
