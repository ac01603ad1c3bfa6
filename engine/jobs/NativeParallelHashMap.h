#pragma once
// A fixed-capacity hash map of plain data that any number of jobs may add to at once. When two
// writers add the same key, the first to claim the slot wins and the other's TryAdd returns
// false. Adding beyond the capacity is a clear error. Reads may run beside the writers.
//
//     Engine::NativeParallelHashMap<int, glm::vec3> hits(sweeps, Engine::Allocator::TempJob);
//     FlushJob flush{..., hits.AsParallelWriter()};     // writer.TryAdd(index, point)
//     ...
//     glm::vec3 point;
//     if (hits.TryGetValue(index, point)) MoveTo(point);
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeShared.h"

namespace Engine {

template <typename K, typename V>
class NativeParallelHashMap {
    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "native hash maps hold plain data");
    struct MapState;
    using Shared = JobDetail::Shared<MapState>;

public:
    /// Adds from any number of threads at once.
    class ParallelWriter {
    public:
        ParallelWriter() = default;
        bool TryAdd(const K& key, const V& value) const { return shared_.Live(kWhat).TryAdd(key, value); }

    private:
        friend class NativeParallelHashMap;
        explicit ParallelWriter(Shared shared) : shared_(std::move(shared)) {}
        Shared shared_;
    };

    NativeParallelHashMap() = default;
    NativeParallelHashMap(std::size_t capacity, Allocator allocator) : shared_(Shared::Make(allocator, capacity)) {}

    bool IsCreated() const { return shared_.IsCreated(); }
    std::size_t Capacity() const { return State().capacity; }
    std::size_t Count() const {
        const MapState& state = State();
        return std::min<std::size_t>(state.count.load(std::memory_order_acquire), state.capacity);
    }
    bool IsEmpty() const { return Count() == 0; }

    /// Thread-safe. False when the key is there already (its value is kept). Throws
    /// InvalidOperation when the map is full.
    bool TryAdd(const K& key, const V& value) const { return State().TryAdd(key, value); }
    bool TryGetValue(const K& key, V& value) const {
        const MapState& state = State();
        const std::size_t slot = state.Find(key);
        if (slot == kNone) return false;
        value = state.values[slot];
        return true;
    }
    bool ContainsKey(const K& key) const { return State().Find(key) != kNone; }
    /// Not while writers run.
    void Clear() const { State().Clear(); }
    /// The keys, in no defined order.
    NativeArray<K> GetKeyArray(Allocator allocator) const {
        const MapState& state = State();
        NativeArray<K> keys(Count(), allocator, NativeArrayOptions::UninitializedMemory);
        std::size_t at = 0;
        for (std::size_t slot = 0; slot < state.slots && at < keys.Length(); ++slot) {
            if (state.status[slot].load(std::memory_order_acquire) == kFull) keys[at++] = state.keys[slot];
        }
        return keys;
    }
    ParallelWriter AsParallelWriter() const {
        State();
        return ParallelWriter(shared_);
    }

    void Dispose() { shared_.Dispose(kWhat); }
    JobHandle Dispose(const JobHandle& dependsOn) {
        State();
        return JobScheduler::ScheduleCleanup([map = std::move(*this)]() mutable { map.Dispose(); }, dependsOn);
    }

private:
    static constexpr const char* kWhat = "native parallel hash map";
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    static constexpr std::uint8_t kEmpty = 0;
    static constexpr std::uint8_t kClaimed = 1;  // a writer is filling key and value
    static constexpr std::uint8_t kFull = 2;

    // Open addressing, linear probing, at most half full. A writer claims an empty slot by
    // compare-and-swap, fills it and publishes it; anyone meeting a claimed slot waits for it,
    // so two writers of one key always meet at the same slot.
    struct MapState : JobDetail::SharedHeader {
        std::size_t capacity = 0;
        std::size_t slots = 0;
        std::atomic<std::uint8_t>* status = nullptr;
        K* keys = nullptr;
        V* values = nullptr;
        std::atomic<std::size_t> count{0};

        MapState(Allocator kind, std::size_t maxCount) {
            if (maxCount > NativeArray<K>::kMaxLength) throw std::invalid_argument("hash map capacity out of range");
            allocator = kind;
            capacity = maxCount;
            slots = JobDetail::SlotCountFor(maxCount);
            status = JobDetail::AllocateElements<std::atomic<std::uint8_t>>(slots, kind);
            keys = JobDetail::AllocateElements<K>(slots, kind);
            values = JobDetail::AllocateElements<V>(slots, kind);
            for (std::size_t i = 0; i < slots; ++i) new (&status[i]) std::atomic<std::uint8_t>(kEmpty);
        }
        std::uint8_t Settled(std::size_t slot) const {
            std::uint8_t s = status[slot].load(std::memory_order_acquire);
            while (s == kClaimed) s = status[slot].load(std::memory_order_acquire);
            return s;
        }
        bool TryAdd(const K& key, const V& value) {
            const std::size_t mask = slots - 1;
            for (std::size_t slot = JobDetail::HashKey(key) & mask;;) {
                std::uint8_t expected = kEmpty;
                if (status[slot].compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
                    if (count.fetch_add(1, std::memory_order_acq_rel) >= capacity) {
                        count.fetch_sub(1, std::memory_order_acq_rel);
                        status[slot].store(kEmpty, std::memory_order_release);
                        throw InvalidOperation("the native parallel hash map is full (capacity " +
                                               std::to_string(capacity) + ")");
                    }
                    keys[slot] = key;
                    values[slot] = value;
                    status[slot].store(kFull, std::memory_order_release);
                    return true;
                }
                const std::uint8_t settled = Settled(slot);
                if (settled == kEmpty) continue;  // a writer gave the slot back: try it again
                if (keys[slot] == key) return false;
                slot = (slot + 1) & mask;
            }
        }
        std::size_t Find(const K& key) const {
            const std::size_t mask = slots - 1;
            for (std::size_t slot = JobDetail::HashKey(key) & mask;; slot = (slot + 1) & mask) {
                const std::uint8_t s = Settled(slot);
                if (s == kEmpty) return kNone;
                if (keys[slot] == key) return slot;
            }
        }
        void Clear() {
            for (std::size_t i = 0; i < slots; ++i) status[i].store(kEmpty, std::memory_order_relaxed);
            count.store(0, std::memory_order_release);
        }
        void FreeStorage() noexcept {
            NativeAllocator::Free(status, allocator);
            NativeAllocator::Free(keys, allocator);
            NativeAllocator::Free(values, allocator);
            status = nullptr;
            keys = nullptr;
            values = nullptr;
            slots = capacity = 0;
        }
    };

    MapState& State() const { return shared_.Live(kWhat); }

    Shared shared_;
};

}  // namespace Engine
