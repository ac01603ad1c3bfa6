#pragma once
// The per-frame arena behind the Temp and TempJob allocators: a bump allocator over reusable
// chunks. Allocation takes a short lock; freeing only lowers its chunk's live count. At the end
// of every frame the frame loop resets it: chunks whose allocations have all been freed are
// rewound for the next frame, so a steady per-tick workload mallocs nothing after warm-up.
//
//     void* p = Engine::FrameArena::Allocate(256, 16);
//     Engine::FrameArena::Free(p);
//     Engine::FrameArena::Reset();                     // end of frame (the frame loop does this)
#include <cstddef>
#include <cstdint>

namespace Engine {

class FrameArena {
public:
    static constexpr std::size_t kChunkBytes = 256 * 1024;  ///< bigger requests get a chunk of their own

    static void* Allocate(std::size_t bytes, std::size_t alignment);
    static void Free(void* memory) noexcept;
    /// Rewinds every chunk whose allocations have all been freed. Memory still held stays put.
    static void Reset();

    /// Chunks taken from the heap so far (steady state: this stops growing).
    static std::int64_t ChunksAllocated();
    /// Arena allocations not yet freed.
    static std::int64_t LiveAllocations();
};

}  // namespace Engine
