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
    /// The entries' transforms are kept between runs. An array that a writing job has run over
    /// keeps its grouping too, updated by each edit and by each re-parenting or destruction in a
    /// hierarchy that holds an entry; an array only ever read looks its transforms up again
    /// after any change of the hierarchy.
    using IndexBody = void (*)(void* context, int index, TransformAccess access);
    void ForEachWritable(void* context, IndexBody body) const;
    void ForEachReadOnly(int batch, void* context, IndexBody body) const;

private:
    /// What the entries resolve to, kept up to date edit by edit: live[i] is entry i's transform
    /// (null when empty or destroyed). Once a writing job has run over the array, it is grouped
    /// as well: roots[i] is the entry's root (null likewise) and slots[i] its hierarchy's slot;
    /// the entries of one hierarchy are linked through next[] and prev[]. A hierarchy change is
    /// looked at through the root it changed, so changes elsewhere cost a lookup. The run order
    /// (hierarchies by their first entry, each one's indices ascending) comes from one counting
    /// pass over slots[] after the entries or their roots changed.
    struct Grouping {
        struct Group {
            const Transform* root = nullptr;
            int count = 0;  // 0: a free slot
            int head = -1;  // first of the hierarchy's entries in the linked list
        };
        std::vector<Transform*> live;
        std::vector<const Transform*> roots;
        std::vector<int> slots;
        std::vector<int> next;
        std::vector<int> prev;
        std::vector<Group> groups;
        std::vector<int> freeSlots;
        /// Root to slot, open-addressed: once at its working size it allocates nothing as
        /// hierarchies come and go.
        struct RootTable {
            static constexpr std::uintptr_t kEmpty = ~std::uintptr_t{0};
            std::vector<std::uintptr_t> keys;
            std::vector<int> values;
            std::size_t used = 0;
            /// The slot of root, or null.
            int* Find(const Transform* root);
            /// The slot of root, added as -1 (added set) when absent.
            int& Emplace(const Transform* root, bool& added);
            void Erase(const Transform* root);
            void Clear();
            std::size_t Home(std::uintptr_t key) const;
        };
        RootTable groupOf;
        std::vector<int> order;      // hierarchy k's indices: order[runStarts[k]] up to runStarts[k + 1]
        std::vector<int> runStarts;
        std::vector<int> visit;      // slots, by first entry
        std::vector<int> cursor;     // per slot, for the counting pass
        std::vector<int> scratch;
        std::uint64_t version = 0;
        bool valid = false;    // live (and when grouped the rest) matches the entries
        bool grouped = false;
        bool orderValid = false;

        void Rebuild(const std::vector<Ref<Transform>>& entries);
        /// Brings the resolution (and grouping) up to the current hierarchy.
        void Sync(const std::vector<Ref<Transform>>& entries);
        void Place(int index, Transform* transform);
        /// Entries under oldRoot: looked up again, and moved where their root changed.
        void Refresh(const std::vector<Ref<Transform>>& entries, const Transform* oldRoot);
        void Insert(int index, const Transform* root);
        void Erase(int index);
        void BuildOrder();
    };
    struct ArrayState : JobDetail::SharedHeader {
        std::vector<Ref<Transform>> entries;
        // Kept between permutations, so that a steady reorder allocates nothing.
        std::vector<Ref<Transform>> permuted;
        std::vector<std::uint8_t> taken;
        Grouping grouping;
        /// Held while the grouping is brought up to date (jobs of either kind run on any thread).
        std::mutex groupingLock;
        ArrayState(Allocator kind, std::size_t capacity);
        void FreeStorage() noexcept;
        /// The resolution, up to date for the current hierarchy (grouped and ordered when asked).
        const Grouping& Current(bool grouped);
    };
    using Shared = JobDetail::Shared<ArrayState>;

    ArrayState& State() const;

    Shared shared_;
};

}  // namespace Engine
