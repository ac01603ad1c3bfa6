#pragma once
// A list of transforms (or empty entries) that transform jobs run over, one index per entry.
// Changed on the main thread only, between ticks; copies are views of one list. Entries hold
// weak handles, so a destroyed transform becomes an invalid entry instead of a dangling one.
//
//     Engine::TransformAccessArray bullets(36);
//     bullets.Add(&bullet.GetTransform());
//     bullets.Add(nullptr);                            // an empty slot
//     bullets.RemoveAtSwapBack(0);
//     Engine::JobHandle moved = Engine::TransformParallelFor::Schedule(MoveJob{...}, bullets);
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Transform.h"
#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeShared.h"
#include "engine/jobs/TransformAccess.h"

namespace Engine {

class TransformAccessArray {
public:
    TransformAccessArray() = default;
    explicit TransformAccessArray(std::size_t capacity);

    bool IsCreated() const { return shared_.IsCreated(); }
    std::size_t Length() const;

    /// Appends a transform, or an empty entry for null.
    void Add(const Ref<Transform>& transform);
    /// The entry's handle (it tests dead once its transform is destroyed).
    const Ref<Transform>& Get(std::size_t index) const;
    void Set(std::size_t index, const Ref<Transform>& transform);
    /// Moves the last entry into index and shortens the list by one.
    void RemoveAtSwapBack(std::size_t index);
    /// Entry k becomes the entry that was at order[k]; order must name every index once
    /// (std::invalid_argument otherwise). Entries are moved, not copied.
    void Permute(std::span<const int> order);
    void Clear();
    void Dispose();

    /// For the transform job kinds: body(context, index, access) for every index. Writable runs
    /// group the indices by hierarchy root and run each group on one thread in index order.
    /// The entries' transforms and their grouping are looked up once and kept until the entries
    /// or the hierarchy (Transform::HierarchyVersion, which destruction bumps too) change.
    using IndexBody = void (*)(void* context, int index, TransformAccess access);
    void ForEachWritable(void* context, IndexBody body) const;
    void ForEachReadOnly(int batch, void* context, IndexBody body) const;

private:
    /// What the entries resolve to while nothing changes: live[i] is entry i's transform (null
    /// when empty or destroyed); group g is sorted[starts[g]] up to starts[g + 1], in index
    /// order, and groups are visited in order[].
    struct Resolved {
        std::vector<Transform*> live;
        std::vector<std::pair<std::uintptr_t, int>> keyed;  // (root, index), kept for reuse
        std::vector<int> sorted;
        std::vector<int> starts;
        std::vector<int> order;
        std::uint64_t liveVersion = 0;
        std::uint64_t groupVersion = 0;
        bool liveValid = false;
        bool groupValid = false;
        void Resolve(const std::vector<Ref<Transform>>& entries);
        void Group();
    };
    struct ArrayState : JobDetail::SharedHeader {
        std::vector<Ref<Transform>> entries;
        Resolved resolved;
        /// Held while the cache is checked and rebuilt (jobs of either kind run on any thread).
        std::mutex resolvedLock;
        ArrayState(Allocator kind, std::size_t capacity);
        void FreeStorage() noexcept;
        void EntriesChanged() { resolved.liveValid = resolved.groupValid = false; }
        /// The cache, up to date for the current hierarchy (grouped too when asked).
        const Resolved& Current(bool grouped);
    };
    using Shared = JobDetail::Shared<ArrayState>;

    ArrayState& State() const;

    Shared shared_;
};

}  // namespace Engine
