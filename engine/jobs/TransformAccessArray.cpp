/*
 * Resolves a list of weak transform handles into raw pointers that jobs can walk, and for writing
 * jobs sorts the indices into one run per hierarchy root. Edits change the entries and, while the
 * resolution is valid, patch it in step; otherwise the next run rebuilds it. A run asks Current
 * for the resolution, which Sync first brings up to the present hierarchy version, and then hands
 * batches to the job scheduler. The grouping keeps linked lists of entries per root, found through
 * a small hash table, and derives the run order from them lazily. The lock in the shared state
 * covers edits and updates of this resolution, not the walk over it.
 */
#include "engine/jobs/TransformAccessArray.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>


namespace Engine {
namespace {

constexpr const char* kWhat = "transform access array";
constexpr const char* kNotAPermutation = "a permutation must name every entry once";

}  // namespace

TransformAccessArray::ArrayState::ArrayState(Allocator kind, std::size_t capacity) {
    allocator = kind;
    entries.reserve(capacity);
}

// Runs once, either from Dispose or when the last copy goes. After Dispose the state object can
// live on in other copies, so its members are left empty here, not destroyed.
void TransformAccessArray::ArrayState::FreeStorage() noexcept {
    entries.clear();
    entries.shrink_to_fit();
    permuted = {};
    taken = {};
    grouping = Grouping{};
}

TransformAccessArray::TransformAccessArray(std::size_t capacity) : shared_(Shared::Make(Allocator::Persistent, capacity)) {}

TransformAccessArray::ArrayState& TransformAccessArray::State() const { return shared_.Live(kWhat); }

std::size_t TransformAccessArray::Length() const { return State().entries.size(); }

// Edits keep a valid resolution up to date; an invalid one is built whole at the next run.

void TransformAccessArray::Add(const Ref<Transform>& transform) {
    ArrayState& state = State();
    std::lock_guard lock(state.groupingLock);
    // Sync comes before the append: Place expects the new index to equal live.size(), and a
    // rebuild inside Sync would otherwise already include the new entry.
    if (state.grouping.valid) state.grouping.Sync(state.entries);
    state.entries.push_back(transform);
    if (state.grouping.valid) state.grouping.Place(static_cast<int>(state.entries.size() - 1), transform.Get());
}

// The reference points into the entries vector, so an edit that reallocates, moves or removes
// entries invalidates it.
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
        // The entry has to leave its old root's list while slots, next and prev still describe it;
        // Place then overwrites them with the new links.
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
        // Both indices are unlinked before anything is relinked, because Insert overwrites the
        // links stored at index. With five entries and index 1, entries 1 and 4 leave their lists,
        // then 1 is linked again under the root that 4 had.
        if (index != last) {
            // The moved entry keeps its transform and root; only its index changes.
            grouping.Erase(static_cast<int>(last));
            grouping.live[index] = grouping.live[last];
            if (grouping.grouped) {
                grouping.roots[index] = grouping.roots[last];
                grouping.Insert(static_cast<int>(index), grouping.roots[index]);
            }
        }
        // The tail is dropped only after last has been unlinked, so no list still refers to the
        // removed index.
        grouping.live.pop_back();
        if (grouping.grouped) {
            grouping.roots.pop_back();
            grouping.slots.pop_back();
            grouping.next.pop_back();
            grouping.prev.pop_back();
        }
    }
    // The test avoids moving the last handle onto itself when the last entry is the one removed.
    if (index != last) entries[index] = std::move(entries.back());
    entries.pop_back();
}

void TransformAccessArray::Permute(std::span<const int> order) {
    ArrayState& state = State();
    auto& entries = state.entries;
    // All checks finish before the first move, so a rejected order leaves the entries as they
    // were. Equal size, indices in range and no repeats together prove that each index occurs
    // once.
    if (order.size() != entries.size()) throw std::invalid_argument(kNotAPermutation);
    auto& taken = state.taken;
    taken.assign(entries.size(), 0);
    for (const int from : order) {
        if (from < 0 || static_cast<std::size_t>(from) >= entries.size() || taken[static_cast<std::size_t>(from)] != 0) {
            throw std::invalid_argument(kNotAPermutation);
        }
        taken[static_cast<std::size_t>(from)] = 1;
    }
    auto& moved = state.permuted;
    moved.clear();
    // Reserving the full capacity, not just the size, means the list keeps its room for later Adds
    // after the two vectors swap.
    moved.reserve(entries.capacity());
    // Order {2, 0, 1} over entries a, b, c gives c, a, b.
    for (const int from : order) moved.push_back(std::move(entries[static_cast<std::size_t>(from)]));
    {
        std::lock_guard lock(state.groupingLock);
        entries.swap(moved);
        state.grouping.valid = false;  // every group's indices change: built again at the next use
    }
    moved.clear();  // only moved-from handles: the storage stays for the next permutation
}

void TransformAccessArray::Clear() {
    ArrayState& state = State();
    std::lock_guard lock(state.groupingLock);
    state.entries.clear();
    // The grouped flag stays set, so an array that was written to before is grouped again at its
    // next rebuild.
    state.grouping.valid = false;
}

void TransformAccessArray::Dispose() { shared_.Dispose(kWhat); }

// Takes the lock only while updating. The caller reads the returned reference after it is
// released, so entries must not be edited during a run.
const TransformAccessArray::Grouping& TransformAccessArray::ArrayState::Current(bool grouped) {
    std::lock_guard lock(groupingLock);
    if (grouped && !grouping.grouped) {
        // The first writing run: from now on the array keeps its grouping too.
        grouping.grouped = true;
        // The resolution so far has no roots or links, so it is marked invalid to make Sync
        // rebuild it with them.
        grouping.valid = false;
    }
    grouping.Sync(entries);
    if (grouped && !grouping.orderValid) grouping.BuildOrder();
    return grouping;
}

void TransformAccessArray::Grouping::Rebuild(const std::vector<Ref<Transform>>& entries) {
    groups.clear();
    freeSlots.clear();
    groupOf.Clear();
    live.clear();
    roots.clear();
    slots.clear();
    next.clear();
    prev.clear();
    // All the lists were just emptied, so each Place appends at the end. The grouped flag decides
    // whether roots and links are filled in too.
    for (std::size_t i = 0; i < entries.size(); ++i) Place(static_cast<int>(i), entries[i].Get());
    valid = true;
    orderValid = false;
}

void TransformAccessArray::Grouping::Sync(const std::vector<Ref<Transform>>& entries) {
    const std::uint64_t now = Transform::HierarchyVersion();
    if (valid && version == now) return;
    if (valid && grouped) {
        // Replays the changes one by one: with version 7 and now 9 it refreshes the roots recorded
        // for 8 and 9. Refresh looks up present roots, so an entry moved twice may reach its final
        // group at the first step.
        for (std::uint64_t v = version + 1; v <= now; ++v) {
            const Transform* oldRoot = nullptr;
            if (!Transform::RootBeforeChange(v, oldRoot)) {
                valid = false;  // too much changed to follow change by change
                break;
            }
            Refresh(entries, oldRoot);
        }
    } else {
        valid = false;  // without roots, any destruction may have hit an entry
    }
    if (!valid) Rebuild(entries);
    version = now;
}

// Index is either the next free position, which appends, or an existing one that the caller has
// already erased from its group.
void TransformAccessArray::Grouping::Place(int index, Transform* transform) {
    const auto at = static_cast<std::size_t>(index);
    if (at == live.size()) {
        live.push_back(transform);
    } else {
        live[at] = transform;
    }
    if (!grouped) return;
    // Empty and destroyed entries have a null root, so they share one group and still get their
    // turn in a writable run.
    const Transform* root = transform != nullptr ? &transform->Root() : nullptr;
    if (at == roots.size()) {
        roots.push_back(root);
        slots.push_back(-1);
        next.push_back(-1);
        prev.push_back(-1);
    } else {
        roots[at] = root;
    }
    Insert(index, root);
}

void TransformAccessArray::Grouping::Refresh(const std::vector<Ref<Transform>>& entries, const Transform* oldRoot) {
    // The old root serves only as a lookup key and is not dereferenced, so it may point to a
    // transform that no longer exists.
    const int* found = groupOf.Find(oldRoot);
    if (found == nullptr) return;  // no entry in the hierarchy that changed
    // The indices are copied out first because Erase and Insert rewrite the links this walk
    // follows, and may free the group itself.
    scratch.clear();
    for (int at = groups[static_cast<std::size_t>(*found)].head; at >= 0; at = next[static_cast<std::size_t>(at)]) {
        scratch.push_back(at);
    }
    for (const int index : scratch) {
        const auto at = static_cast<std::size_t>(index);
        Transform* transform = entries[at].Get();
        const Transform* root = transform != nullptr ? &transform->Root() : nullptr;
        // Entries that resolve as before keep their place, so a change that affects none of them
        // leaves the run order valid.
        if (transform == live[at] && root == roots[at]) continue;
        Erase(index);
        live[at] = transform;
        roots[at] = root;
        Insert(index, root);
    }
}

// Links the entry at the head of its root's list, opening a group if the root is new. With head 4,
// inserting 7 sets next[7] to 4, prev[4] to 7 and head to 7. The lists are therefore not in index
// order; BuildOrder takes its order from slots instead.
void TransformAccessArray::Grouping::Insert(int index, const Transform* root) {
    bool added = false;
    int& slot = groupOf.Emplace(root, added);
    if (added) {
        if (freeSlots.empty()) {
            slot = static_cast<int>(groups.size());
            groups.emplace_back();
        } else {
            slot = freeSlots.back();
            freeSlots.pop_back();
        }
        groups[static_cast<std::size_t>(slot)].root = root;
    }
    const auto at = static_cast<std::size_t>(index);
    Group& group = groups[static_cast<std::size_t>(slot)];
    slots[at] = slot;
    prev[at] = -1;
    next[at] = group.head;
    if (group.head >= 0) prev[static_cast<std::size_t>(group.head)] = index;
    group.head = index;
    ++group.count;
    orderValid = false;
}

// Leaves the entry's own slot and links stale, so the caller must insert the index again or drop
// it from the end.
void TransformAccessArray::Grouping::Erase(int index) {
    if (!grouped) return;
    const auto at = static_cast<std::size_t>(index);
    const int slot = slots[at];
    Group& group = groups[static_cast<std::size_t>(slot)];
    if (prev[at] >= 0) {
        next[static_cast<std::size_t>(prev[at])] = next[at];
    } else {
        group.head = next[at];
    }
    if (next[at] >= 0) prev[static_cast<std::size_t>(next[at])] = prev[at];
    orderValid = false;
    if (--group.count > 0) return;
    // The table entry goes first, since resetting the group loses the root that is its key. The
    // group keeps its position in the vector, so slot numbers held by other entries stay right,
    // and Insert reuses the free one.
    groupOf.Erase(group.root);
    group = Group{};
    freeSlots.push_back(slot);
}

// A counting pass over slots. For slots {2, 0, 2, 0}, visit is {2, 0}, runStarts is {0, 2, 4} and
// order becomes {0, 2, 1, 3}: hierarchies by first entry, indices ascending within each.
void TransformAccessArray::Grouping::BuildOrder() {
    cursor.assign(groups.size(), -1);
    visit.clear();
    for (const int slot : slots) {
        int& seen = cursor[static_cast<std::size_t>(slot)];
        if (seen < 0) {
            // Here zero only marks the slot as seen; the next loop replaces it with the run's
            // start position.
            seen = 0;
            visit.push_back(slot);
        }
    }
    runStarts.resize(visit.size() + 1);
    int position = 0;
    for (std::size_t k = 0; k < visit.size(); ++k) {
        runStarts[k] = position;
        cursor[static_cast<std::size_t>(visit[k])] = position;
        position += groups[static_cast<std::size_t>(visit[k])].count;
    }
    // The extra last element lets a batch read the end of the final run without a special case.
    runStarts[visit.size()] = position;
    order.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        order[static_cast<std::size_t>(cursor[static_cast<std::size_t>(slots[i])]++)] = static_cast<int>(i);
    }
    orderValid = true;
}

std::size_t TransformAccessArray::Grouping::RootTable::Home(std::uintptr_t key) const {
    // The mask works as a modulo only because the table size is a power of two: it starts at 16
    // and doubles. The table must not be empty here.
    return static_cast<std::size_t>(((key >> 4) * 0x9E3779B97F4A7C15ULL) >> 17) & (keys.size() - 1);
}

int* TransformAccessArray::Grouping::RootTable::Find(const Transform* root) {
    // An empty table has no valid mask or position to probe, so it is answered before Home is
    // called.
    if (keys.empty()) return nullptr;
    const auto key = reinterpret_cast<std::uintptr_t>(root);
    for (std::size_t at = Home(key);; at = (at + 1) & (keys.size() - 1)) {
        if (keys[at] == key) return &values[at];
        if (keys[at] == kEmpty) return nullptr;
    }
}

int& TransformAccessArray::Grouping::RootTable::Emplace(const Transform* root, bool& added) {
    // Keeps at least a quarter of the positions empty, which is what ends the probe loops. With 16
    // positions, 12 roots fit and adding a thirteenth grows the table to 32. An empty table also
    // takes this branch.
    if ((used + 1) * 4 > keys.size() * 3) {
        // Grows past its largest size only: a table that has seen n roots at once keeps room.
        std::vector<std::uintptr_t> oldKeys(std::max<std::size_t>(16, keys.size() * 2), kEmpty);
        std::vector<int> oldValues(oldKeys.size(), -1);
        oldKeys.swap(keys);
        oldValues.swap(values);
        used = 0;
        for (std::size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldKeys[i] == kEmpty) continue;
            bool ignored = false;
            Emplace(reinterpret_cast<const Transform*>(oldKeys[i]), ignored) = oldValues[i];
        }
    }
    const auto key = reinterpret_cast<std::uintptr_t>(root);
    std::size_t at = Home(key);
    for (; keys[at] != kEmpty; at = (at + 1) & (keys.size() - 1)) {
        if (keys[at] == key) {
            added = false;
            return values[at];
        }
    }
    keys[at] = key;
    // The caller recognises a new root by added and must store a real slot through the returned
    // reference, which the next growth invalidates.
    values[at] = -1;
    ++used;
    added = true;
    return values[at];
}

// The root must be present, because the search stops only at its key. Erase in Grouping meets this
// by passing the root of a group that Insert registered.
void TransformAccessArray::Grouping::RootTable::Erase(const Transform* root) {
    const auto key = reinterpret_cast<std::uintptr_t>(root);
    const std::size_t mask = keys.size() - 1;
    std::size_t hole = Home(key);
    while (keys[hole] != key) hole = (hole + 1) & mask;
    --used;
    // Backward shift: later keys of the same run move up, so lookups need no tombstones.
    for (std::size_t at = (hole + 1) & mask; keys[at] != kEmpty; at = (at + 1) & mask) {
        // A key may fill the hole only if that does not put it before its home. With the hole at 3
        // and a key at 5, home 2 gives 3 >= 2 and it moves; home 4 gives 1 < 2 and it stays, since
        // a lookup starting at 4 would miss it at 3.
        if (((at - Home(keys[at])) & mask) >= ((at - hole) & mask)) {
            keys[hole] = keys[at];
            values[hole] = values[at];
            hole = at;
        }
    }
    keys[hole] = kEmpty;
}

void TransformAccessArray::Grouping::RootTable::Clear() {
    // Only the keys are reset: values are read only beside a used key, and the table keeps its
    // size for the rebuild.
    std::fill(keys.begin(), keys.end(), kEmpty);
    used = 0;
}

void TransformAccessArray::ForEachReadOnly(int batch, void* context, IndexBody body) const {
    // Reading needs no grouping, since no transform is written and any split of the indices will
    // do.
    const Grouping& grouping = State().Current(false);
    struct ReadRun {
        Transform* const* live;
        void* context;
        IndexBody body;
    } run{grouping.live.data(), context, body};
    // The run record is a local passed by address, so the batches must be done before this
    // function returns.
    JobScheduler::ForEachBatch(static_cast<int>(grouping.live.size()), batch, &run, [](void* r, int begin, int end) {
        const auto& read = *static_cast<ReadRun*>(r);
        for (int i = begin; i < end; ++i) read.body(read.context, i, TransformAccess(read.live[i], false));
    });
}

void TransformAccessArray::ForEachWritable(void* context, IndexBody body) const {
    ArrayState& state = State();
    // An empty array returns before Current, so it is not switched to keeping a grouping.
    if (state.entries.empty()) return;
    // Writing a transform rewrites the world poses of its subtree, so everything under one
    // root goes to one thread. Hierarchies run in the order of their first entry: inline runs
    // visit the entries the same way every time, whatever order the groups were made in.
    const Grouping& grouping = state.Current(true);
    struct WritableRun {
        Transform* const* live;
        const int* order;
        const int* runStarts;
        void* context;
        IndexBody body;
    } run{grouping.live.data(), grouping.order.data(), grouping.runStarts.data(), context, body};
    // The batches count hierarchies, not entries. With runStarts {0, 2, 4}, the batch from 0 to 1
    // covers positions 0 and 1 of order, the whole first hierarchy, so no root is split between
    // threads.
    JobScheduler::ForEachBatch(static_cast<int>(grouping.visit.size()), 0, &run, [](void* r, int begin, int end) {
        const auto& write = *static_cast<const WritableRun*>(r);
        for (int k = write.runStarts[begin]; k < write.runStarts[end]; ++k) {
            const int index = write.order[k];
            write.body(write.context, index, TransformAccess(write.live[index], true));
        }
    });
}

}  // namespace Engine
