#pragma once
// A fixed-length array with an explicit allocator kind, as handed to jobs. Copies are views of
// one storage (put them into job records); Dispose frees it for every copy, and so does the
// last copy going away. Indexing is bounds-checked; any use after Dispose is a clear error.
//
//     Engine::NativeArray<glm::vec3> targets(count, Engine::Allocator::TempJob);
//     Engine::JobHandle read = Engine::JobScheduler::ScheduleParallelFor(ReadJob{targets}, count, 16);
//     Engine::JobHandle freed = targets.Dispose(read);   // freed once the read job is done
//     freed.Complete();
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "engine/jobs/JobScheduler.h"
#include "engine/jobs/NativeShared.h"

namespace Engine {

enum class NativeArrayOptions : std::uint8_t {
    ClearMemory,          ///< elements value-initialised (zero for plain data)
    UninitializedMemory,  ///< plain-data elements left as they are; others still constructed
};

template <typename T>
class NativeArray {
public:
    static constexpr std::size_t kMaxLength = std::numeric_limits<std::int32_t>::max();

    NativeArray() = default;
    NativeArray(std::size_t length, Allocator allocator, NativeArrayOptions options = NativeArrayOptions::ClearMemory)
        : shared_(Shared::Make(allocator, length, options)) {}
    /// A new array holding a copy of source.
    NativeArray(std::span<const T> source, Allocator allocator)
        : NativeArray(source.size(), allocator, NativeArrayOptions::UninitializedMemory) {
        std::copy(source.begin(), source.end(), shared_.Get()->data);
    }

    /// False before creation and after Dispose (through any copy).
    bool IsCreated() const { return shared_.IsCreated(); }
    std::size_t Length() const { return State().length; }
    Allocator AllocatorKind() const { return State().allocator; }

    T& operator[](std::size_t index) const {
        const auto& state = State();
        if (index >= state.length) JobDetail::ThrowIndex("native array", index, state.length);
        return state.data[index];
    }
    /// The elements; an array that was never created gives an empty span.
    std::span<T> AsSpan() const {
        if (shared_.Get() == nullptr) return {};
        const auto& state = State();
        return {state.data, state.length};
    }
    void CopyFrom(std::span<const T> source) const {
        const auto& state = State();
        if (source.size() != state.length) throw std::invalid_argument("CopyFrom: the lengths differ");
        std::copy(source.begin(), source.end(), state.data);
    }

    /// Frees the storage now.
    void Dispose() { shared_.Dispose(kWhat); }
    /// Frees the storage once dependsOn has completed (also when a job there threw). This copy
    /// is let go at once; the jobs' copies stay valid until then.
    JobHandle Dispose(const JobHandle& dependsOn) {
        State();
        return JobScheduler::ScheduleCleanup([array = std::move(*this)]() mutable { array.Dispose(); }, dependsOn);
    }

private:
    static constexpr const char* kWhat = "native array";

    struct ArrayState : JobDetail::SharedHeader {
        T* data = nullptr;
        std::size_t length = 0;

        ArrayState(Allocator kind, std::size_t count, NativeArrayOptions options) {
            if (count > kMaxLength) throw std::invalid_argument("native array length out of range");
            data = JobDetail::AllocateElements<T>(count, kind);
            length = count;
            if constexpr (std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>) {
                if (options == NativeArrayOptions::ClearMemory) std::uninitialized_value_construct_n(data, count);
            } else {
                std::uninitialized_value_construct_n(data, count);
            }
            allocator = kind;
        }
        void FreeStorage() noexcept {
            std::destroy_n(data, length);
            NativeAllocator::Free(data, allocator);
            data = nullptr;
            length = 0;
        }
    };
    using Shared = JobDetail::Shared<ArrayState>;

    const ArrayState& State() const { return shared_.Live(kWhat); }

    Shared shared_;
};

}  // namespace Engine
