#pragma once
// A first-in first-out queue of plain data. Any number of jobs may enqueue at once through a
// parallel writer; dequeuing is for one thread (a single job or the main thread). The order in
// which parallel writers' items arrive is not defined.
//
//     Engine::NativeQueue<int> explosions(Engine::Allocator::TempJob);
//     MoveJob move{..., explosions.AsParallelWriter()};   // writer.Enqueue(i) from any worker
//     Engine::JobScheduler::ScheduleParallelFor(move, count, 16).Complete();
//     for (int i; explosions.TryDequeue(i);) Handle(i);
#include <algorithm>
#include <cstddef>
#include <mutex>
#include <type_traits>

#include "engine/jobs/JobNode.h"
#include "engine/jobs/NativeArray.h"
#include "engine/jobs/NativeShared.h"

namespace Engine {

template <typename T>
class NativeQueue {
    static_assert(std::is_trivially_copyable_v<T>, "native queues hold plain data");
    struct QueueState;
    using Shared = JobDetail::Shared<QueueState>;

public:
    static constexpr std::size_t kDefaultCapacity = 16;

    /// Enqueues from any number of threads at once.
    class ParallelWriter {
    public:
        ParallelWriter() = default;
        void Enqueue(const T& value) const { shared_.Live(kWhat).Push(value); }

    private:
        friend class NativeQueue;
        explicit ParallelWriter(Shared shared) : shared_(std::move(shared)) {}
        Shared shared_;
    };

    NativeQueue() = default;
    explicit NativeQueue(Allocator allocator) : NativeQueue(kDefaultCapacity, allocator) {}
    NativeQueue(std::size_t initialCapacity, Allocator allocator) : shared_(Shared::Make(allocator, initialCapacity)) {}

    bool IsCreated() const { return shared_.IsCreated(); }
    std::size_t Count() const {
        QueueState& state = State();
        std::lock_guard guard(state.lock);
        return state.count;
    }
    bool IsEmpty() const { return Count() == 0; }

    void Enqueue(const T& value) const { State().Push(value); }
    bool TryDequeue(T& value) const {
        QueueState& state = State();
        std::lock_guard guard(state.lock);
        if (state.count == 0) return false;
        value = state.data[state.head];
        state.head = (state.head + 1) % state.capacity;
        --state.count;
        return true;
    }
    /// Throws InvalidOperation when empty.
    T Dequeue() const {
        T value;
        if (!TryDequeue(value)) throw InvalidOperation("the native queue is empty");
        return value;
    }
    void Clear() const {
        QueueState& state = State();
        std::lock_guard guard(state.lock);
        state.head = state.count = 0;
    }
    /// The items in queue order, copied; the queue keeps them.
    NativeArray<T> ToArray(Allocator allocator) const {
        QueueState& state = State();
        std::lock_guard guard(state.lock);
        NativeArray<T> array(state.count, allocator, NativeArrayOptions::UninitializedMemory);
        for (std::size_t i = 0; i < state.count; ++i) array[i] = state.data[(state.head + i) % state.capacity];
        return array;
    }
    ParallelWriter AsParallelWriter() const {
        State();
        return ParallelWriter(shared_);
    }

    void Dispose() { shared_.Dispose(kWhat); }
    JobHandle Dispose(const JobHandle& dependsOn) {
        State();
        return JobScheduler::ScheduleCleanup([queue = std::move(*this)]() mutable { queue.Dispose(); }, dependsOn);
    }

private:
    static constexpr const char* kWhat = "native queue";

    // A ring buffer behind a spin lock: writers hold it for one copy (or a rare growth).
    struct QueueState : JobDetail::SharedHeader {
        JobDetail::SpinLock lock;
        T* data = nullptr;
        std::size_t capacity = 0;
        std::size_t head = 0;
        std::size_t count = 0;

        QueueState(Allocator kind, std::size_t initialCapacity) {
            allocator = kind;
            capacity = std::max<std::size_t>(initialCapacity, 1);
            data = JobDetail::AllocateElements<T>(capacity, kind);
        }
        void Push(const T& value) {
            std::lock_guard guard(lock);
            if (count == capacity) Grow();
            data[(head + count) % capacity] = value;
            ++count;
        }
        void Grow() {
            const std::size_t grown = capacity * 2;
            T* bigger = JobDetail::AllocateElements<T>(grown, allocator);
            for (std::size_t i = 0; i < count; ++i) bigger[i] = data[(head + i) % capacity];
            NativeAllocator::Free(data, allocator);
            data = bigger;
            capacity = grown;
            head = 0;
        }
        void FreeStorage() noexcept {
            NativeAllocator::Free(data, allocator);
            data = nullptr;
            capacity = head = count = 0;
        }
    };

    QueueState& State() const { return shared_.Live(kWhat); }

    Shared shared_;
};

}  // namespace Engine
