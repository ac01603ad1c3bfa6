/*
 * Keeps elements in one contiguous block behind a shared handle and replaces that block with a
 * larger one when it runs out. Appending and resizing compare the wanted length with the capacity
 * and call Grow before writing. Growth through one copy is seen by the others, because they reach
 * the block through the same ListState. A reference or span taken earlier points into the old
 * block, so it must not be used after a call that grows the list.
 */
#pragma once
// A growable array of plain data with an explicit allocator kind. It may grow inside a single
// job (never from two jobs at once); copies are views of one storage, as with NativeArray.
//
//     Engine::NativeList<int> ids(36, Engine::Allocator::Persistent);
//     ids.Add(7);
//     ids.RemoveAtSwapBack(0);                         // the last element fills the hole
//     ids.Dispose();
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeShared.h"

namespace Engine {

template <typename T>
class NativeList {
    // Grow moves elements with memcpy and FreeStorage runs no destructors, so T must allow both.
    static_assert(std::is_trivially_copyable_v<T>, "native lists hold plain data");

public:
    static constexpr std::size_t kDefaultCapacity = 8;

    NativeList() = default;
    explicit NativeList(Allocator allocator) : NativeList(kDefaultCapacity, allocator) {}
    NativeList(std::size_t initialCapacity, Allocator allocator) : shared_(Shared::Make(allocator, initialCapacity)) {}

    bool IsCreated() const { return shared_.IsCreated(); }
    std::size_t Length() const { return State().length; }
    std::size_t Capacity() const { return State().capacity; }
    bool IsEmpty() const { return Length() == 0; }
    Allocator AllocatorKind() const { return State().allocator; }

    T& operator[](std::size_t index) const {
        ListState& state = State();
        if (index >= state.length) JobDetail::ThrowIndex("native list", index, state.length);
        return state.data[index];
    }
    // Covers the length, not the capacity. Unlike NativeArray::AsSpan, it has no empty-span case
    // for a list that was never created.
    std::span<T> AsSpan() const {
        ListState& state = State();
        return {state.data, state.length};
    }

    void Add(const T& value) const {
        ListState& state = State();
        if (state.length == state.capacity) state.Grow(state.length + 1);
        state.data[state.length++] = value;
    }
    void AddRange(std::span<const T> values) const {
        ListState& state = State();
        // Asks for the full new length at once, so a long range causes at most one reallocation.
        if (state.length + values.size() > state.capacity) state.Grow(state.length + values.size());
        std::copy(values.begin(), values.end(), state.data + state.length);
        state.length += values.size();
    }
    /// Moves the last element into index and shortens the list by one.
    void RemoveAtSwapBack(std::size_t index) const {
        ListState& state = State();
        // Also rejects an empty list, so length - 1 below cannot wrap around.
        if (index >= state.length) JobDetail::ThrowIndex("native list", index, state.length);
        // Constant time, but order is lost: removing index 1 from 4, 5, 6, 7 leaves 4, 7, 6. For
        // the last index the element is copied onto itself and then dropped.
        state.data[index] = state.data[state.length - 1];
        --state.length;
    }
    /// Sets the length; new elements are zero-filled.
    void Resize(std::size_t length) const {
        ListState& state = State();
        if (length > state.capacity) state.Grow(length);
        // Needed even without growth: after shrinking, old values remain beyond the length and
        // would otherwise reappear.
        if (length > state.length) std::fill(state.data + state.length, state.data + length, T{});
        state.length = length;
    }
    // Keeps the block and its capacity for the next Adds.
    void Clear() const { State().length = 0; }
    NativeArray<T> ToArray(Allocator allocator) const { return NativeArray<T>(std::span<const T>(AsSpan()), allocator); }

    void Dispose() { shared_.Dispose(kWhat); }
    JobHandle Dispose(const JobHandle& dependsOn) {
        // Checks the handle before it is moved into the job, so misuse is reported to the caller.
        State();
        return JobScheduler::ScheduleCleanup([list = std::move(*this)]() mutable { list.Dispose(); }, dependsOn);
    }

private:
    static constexpr const char* kWhat = "native list";

    struct ListState : JobDetail::SharedHeader {
        T* data = nullptr;
        std::size_t length = 0;
        // Elements the block can hold; length must not exceed it. Those between length and
        // capacity hold no meaningful value.
        std::size_t capacity = 0;

        ListState(Allocator kind, std::size_t initialCapacity) {
            if (initialCapacity > NativeArray<T>::kMaxLength) throw std::invalid_argument("native list capacity out of range");
            allocator = kind;
            data = JobDetail::AllocateElements<T>(initialCapacity, kind);
            capacity = initialCapacity;
        }
        void Grow(std::size_t needed) {
            if (needed > NativeArray<T>::kMaxLength) throw std::length_error("native list too long");
            // Doubling keeps repeated Adds cheap on average. A full list of 8 grows to 16, an
            // AddRange needing 26 gets 26, and a list created with capacity 0 starts at 8.
            const std::size_t grown = std::max({needed, capacity * 2, kDefaultCapacity});
            // Allocated before the old block is freed, so if this throws the list still has its
            // elements.
            T* bigger = JobDetail::AllocateElements<T>(grown, allocator);
            if (length > 0) std::memcpy(static_cast<void*>(bigger), data, length * sizeof(T));
            NativeAllocator::Free(data, allocator);
            data = bigger;
            capacity = grown;
        }
        void FreeStorage() noexcept {
            NativeAllocator::Free(data, allocator);
            data = nullptr;
            length = capacity = 0;
        }
    };
    using Shared = JobDetail::Shared<ListState>;

    ListState& State() const { return shared_.Live(kWhat); }

    Shared shared_;
};

}  // namespace Engine
