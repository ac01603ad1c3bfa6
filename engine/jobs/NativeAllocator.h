#pragma once
// Memory for native containers, by allocator kind, with live-allocation counters that tests
// read to prove a graph freed everything. Temp and TempJob memory comes from the per-frame
// arena (no malloc in steady state); Persistent memory comes from the heap.
//
//     void* p = Engine::NativeAllocator::Allocate(bytes, alignof(T), Engine::Allocator::TempJob);
//     ...
//     Engine::NativeAllocator::Free(p, Engine::Allocator::TempJob);
//     EXPECT_EQ(Engine::NativeAllocator::LiveAllocations(Engine::Allocator::TempJob), 0);
#include <cstddef>
#include <cstdint>

namespace Engine {

/// How long an allocation lives: within one frame (Temp), within one tick's jobs (TempJob), or
/// until disposed (Persistent). Temp and TempJob must be freed before the frame ends; memory
/// still held then is kept out of reuse until it is freed.
enum class Allocator : std::uint8_t { Temp, TempJob, Persistent };

class NativeAllocator {
public:
    static constexpr std::size_t kMaxAlignment = 64;

    /// Thread-safe. alignment must be a power of two up to kMaxAlignment.
    static void* Allocate(std::size_t bytes, std::size_t alignment, Allocator kind);
    /// Thread-safe; null is ignored. kind must be the one the memory was allocated with.
    static void Free(void* memory, Allocator kind) noexcept;
    /// Allocations of that kind not yet freed.
    static std::int64_t LiveAllocations(Allocator kind);
    static std::int64_t LiveAllocations();
};

}  // namespace Engine
