/*
 * Maps keys to values in three parallel arrays (status, keys, values) that sit behind a shared
 * handle, so copies of the map see the same entries. Lookups, inserts and removals all rely on the
 * same probe sequence: start at the key's hash and step forward until an empty slot ends the
 * search. Removal leaves a marker instead of an empty slot, and Insert rehashes when entries and
 * markers together take up too much of the table. Nothing here is synchronised. The methods are
 * const because they change the shared state, not the handle.
 */
#pragma once
// A growable hash map of plain data for one thread at a time (a single job or the main thread).
//
//     Engine::NativeHashMap<int, bool> explosions(8, Engine::Allocator::TempJob);
//     explosions.TryAdd(index, true);                  // keeps an existing entry
//     bool destroy = false;
//     if (explosions.TryGetValue(index, destroy)) ...
//     Engine::NativeArray<int> keys = explosions.GetKeyArray(Engine::Allocator::TempJob);
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeShared.h"

namespace Engine {

template <typename K, typename V>
class NativeHashMap {
    // Slots are filled by plain assignment and their storage is freed without running destructors,
    // which is only right for trivially copyable types.
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "native hash maps hold plain data");

public:
    NativeHashMap() = default;
    NativeHashMap(std::size_t initialCapacity, Allocator allocator) : shared_(Shared::Make(allocator, initialCapacity)) {}

    bool IsCreated() const { return shared_.IsCreated(); }
    std::size_t Count() const { return State().count; }
    bool IsEmpty() const { return Count() == 0; }
    /// Entries it holds before it grows.
    std::size_t Capacity() const { return State().slots / 2; }

    /// False when the key is there already (its value is kept).
    bool TryAdd(const K& key, const V& value) const { return State().Insert(key, value, false); }
    /// Throws std::invalid_argument when the key is there already.
    void Add(const K& key, const V& value) const {
        if (!TryAdd(key, value)) throw std::invalid_argument("an entry with the same key is already in the native hash map");
    }
    /// Adds or overwrites.
    void Set(const K& key, const V& value) const { State().Insert(key, value, true); }
    // Leaves value untouched when the key is missing, so a default set by the caller survives.
    bool TryGetValue(const K& key, V& value) const {
        MapState& state = State();
        const std::size_t slot = state.Find(key);
        if (slot == kNone) return false;
        value = state.values[slot];
        return true;
    }
    bool ContainsKey(const K& key) const { return State().Find(key) != kNone; }
    bool Remove(const K& key) const {
        MapState& state = State();
        const std::size_t slot = state.Find(key);
        if (slot == kNone) return false;
        // Marking the slot kEmpty would cut probe chains. If A and B both hash to slot 5 and B
        // landed in 6, emptying 5 on removal of A would make Find stop there and miss B.
        state.status[slot] = kRemoved;
        --state.count;
        ++state.removed;
        return true;
    }
    void Clear() const {
        MapState& state = State();
        // Resetting the status bytes is enough, since keys and values are read only where the
        // status is kFull. Removal markers go too, and the table keeps its size.
        std::memset(state.status, kEmpty, state.slots);
        state.count = state.removed = 0;
    }
    /// The keys, in no defined order.
    NativeArray<K> GetKeyArray(Allocator allocator) const {
        MapState& state = State();
        // The array is sized by count, which equals the number of kFull slots, so the loop below
        // fills it exactly. The scan visits every slot, so its cost follows the table size rather
        // than the entry count.
        NativeArray<K> keys(state.count, allocator, NativeArrayOptions::UninitializedMemory);
        std::size_t at = 0;
        for (std::size_t slot = 0; slot < state.slots; ++slot) {
            if (state.status[slot] == kFull) keys[at++] = state.keys[slot];
        }
        return keys;
    }

    void Dispose() { shared_.Dispose(kWhat); }
    JobHandle Dispose(const JobHandle& dependsOn) {
        // Checks the handle now, so misuse shows up at the call rather than later inside the
        // clean-up job.
        State();
        return JobScheduler::ScheduleCleanup([map = std::move(*this)]() mutable { map.Dispose(); }, dependsOn);
    }

private:
    static constexpr const char* kWhat = "native hash map";
    // The largest size_t, which cannot be a slot index, so Find can return it for a missing key.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::uint8_t kEmpty = 0;
    static constexpr std::uint8_t kFull = 1;
    static constexpr std::uint8_t kRemoved = 2;

    // Open addressing with linear probing; grows (rehashing) before it is three quarters used.
    struct MapState : JobDetail::SharedHeader {
        std::size_t slots = 0;
        std::size_t count = 0;
        // Slots marked kRemoved. They lengthen probes just as entries do, so they count towards
        // the load limit until they are reused, cleared or rehashed away.
        std::size_t removed = 0;
        std::uint8_t* status = nullptr;
        K* keys = nullptr;
        V* values = nullptr;

        MapState(Allocator kind, std::size_t initialCapacity) {
            if (initialCapacity > NativeArray<K>::kMaxLength) throw std::invalid_argument("hash map capacity out of range");
            // Must be set before Allocate, which reads it to choose where the arrays come from.
            allocator = kind;
            Allocate(JobDetail::SlotCountFor(initialCapacity));
        }
        void Allocate(std::size_t slotCount) {
            status = JobDetail::AllocateElements<std::uint8_t>(slotCount, allocator);
            try {
                keys = JobDetail::AllocateElements<K>(slotCount, allocator);
                values = JobDetail::AllocateElements<V>(slotCount, allocator);
            } catch (...) {
                NativeAllocator::Free(status, allocator);
                NativeAllocator::Free(keys, allocator);
                throw;
            }
            // Only the status array needs a starting value; keys and values stay unset until
            // Insert fills a slot.
            std::memset(status, kEmpty, slotCount);
            slots = slotCount;
        }
        // Ends only because the load limit in Insert keeps some slots kEmpty. The mask replaces a
        // modulo, so slots has to be a power of two; with 16 slots, the step after slot 15 is (15
        // + 1) & 15 = 0. A kRemoved slot is stepped over, and its stale key is not compared.
        std::size_t Find(const K& key) const {
            const std::size_t mask = slots - 1;
            for (std::size_t slot = JobDetail::HashKey(key) & mask;; slot = (slot + 1) & mask) {
                if (status[slot] == kEmpty) return kNone;
                if (status[slot] == kFull && keys[slot] == key) return slot;
            }
        }
        // Returns true when the key was added or overwritten, false when an existing value was
        // kept.
        bool Insert(const K& key, const V& value, bool overwrite) {
            const std::size_t existing = Find(key);
            if (existing != kNone) {
                if (overwrite) values[existing] = value;
                return overwrite;
            }
            // With 16 slots, 12 used ones are allowed and a 13th triggers a rehash (52 > 48). If
            // that is 12 entries, 13 > 4 doubles the table to 32. If it is 3 entries and 9
            // markers, 4 > 4 is false, so the same size is rebuilt just to drop the markers.
            if ((count + removed + 1) * 4 > slots * 3) Rehash(count + 1 > slots / 4 ? slots * 2 : slots);
            const std::size_t mask = slots - 1;
            // Computed afresh, since a rehash may have changed the table. The probe may stop at
            // the first slot that is not full, even a removed one, because Find has already shown
            // the key is absent further on.
            std::size_t slot = JobDetail::HashKey(key) & mask;
            while (status[slot] == kFull) slot = (slot + 1) & mask;
            if (status[slot] == kRemoved) --removed;
            status[slot] = kFull;
            keys[slot] = key;
            values[slot] = value;
            ++count;
            return true;
        }
        // Moves the live entries into new arrays; each key is placed again because its slot
        // depends on the mask. The old pointers are saved first since Allocate overwrites the
        // members.
        void Rehash(std::size_t slotCount) {
            std::uint8_t* oldStatus = status;
            K* oldKeys = keys;
            V* oldValues = values;
            const std::size_t oldSlots = slots;
            Allocate(slotCount);
            // The Insert calls below count the entries up again. The new table has room for all of
            // them, so they do not trigger another rehash.
            count = removed = 0;
            for (std::size_t i = 0; i < oldSlots; ++i) {
                if (oldStatus[i] == kFull) Insert(oldKeys[i], oldValues[i], false);
            }
            NativeAllocator::Free(oldStatus, allocator);
            NativeAllocator::Free(oldKeys, allocator);
            NativeAllocator::Free(oldValues, allocator);
        }
        void FreeStorage() noexcept {
            NativeAllocator::Free(status, allocator);
            NativeAllocator::Free(keys, allocator);
            NativeAllocator::Free(values, allocator);
            status = nullptr;
            keys = nullptr;
            values = nullptr;
            slots = count = removed = 0;
        }
    };
    using Shared = JobDetail::Shared<MapState>;

    MapState& State() const { return shared_.Live(kWhat); }

    Shared shared_;
};

}  // namespace Engine
