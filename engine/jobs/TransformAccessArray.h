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
#include <unordered_map>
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
    /// The entries' transforms and their grouping are kept, and updated by each edit of the
    /// entries and each re-parenting or destruction in a hierarchy that holds an entry.
    using IndexBody = void (*)(void* context, int index, TransformAccess access);
    void ForEachWritable(void* context, IndexBody body) const;
    void ForEachReadOnly(int batch, void* context, IndexBody body) const;

private:
    /// What the entries resolve to, kept up to date change by change: live[i] is entry i's
    /// transform (null when empty or destroyed), roots[i] its root (null likewise) and slots[i]
    /// the slot of its group, which holds the indices under that root in ascending order.
    /// Slots stay put while their group lives, and a freed slot is taken by the next new group.
    /// A hierarchy change is looked at through the root it changed, so changes elsewhere cost a
    /// lookup, not a regrouping.
    struct Grouping {
        struct Group {
            const Transform* root = nullptr;
            int first = -1;         // the lowest index; -1 in a free slot
            std::vector<int> rest;  // the others, ascending; empty for a hierarchy of one entry
        };
        std::vector<Transform*> live;
        std::vector<const Transform*> roots;
        std::vector<int> slots;
        std::vector<Group> groups;
        std::vector<int> freeSlots;
        std::unordered_map<const Transform*, int> groupOf;
        std::vector<int> scratch;
        std::uint64_t version = 0;
        bool valid = false;

        void Rebuild(const std::vector<Ref<Transform>>& entries);
        /// Brings the grouping up to the current hierarchy.
        void Sync(const std::vector<Ref<Transform>>& entries);
        void Place(int index, Transform* transform);
        /// Entries under oldRoot: looked up again, and moved where their root changed.
        void Refresh(const std::vector<Ref<Transform>>& entries, const Transform* oldRoot);
        void Insert(int index, const Transform* root);
        void Erase(int index);
    };
    struct ArrayState : JobDetail::SharedHeader {
        std::vector<Ref<Transform>> entries;
        Grouping grouping;
        /// Held while the grouping is brought up to date (jobs of either kind run on any thread).
        std::mutex groupingLock;
        ArrayState(Allocator kind, std::size_t capacity);
        void FreeStorage() noexcept;
        /// The grouping, up to date for the current hierarchy.
        const Grouping& Current();
    };
    using Shared = JobDetail::Shared<ArrayState>;

    ArrayState& State() const;

    Shared shared_;
};

}  // namespace Engine
