/*
 * Hands out raw memory for the native containers and counts the blocks outstanding for each kind.
 * Persistent requests go to the C heap, the other two kinds to FrameArena. Free picks its route
 * from the kind alone, so a block returned under another kind would reach the wrong deallocator
 * and skew two counters.
 */
#include "engine/jobs/NativeAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "engine/jobs/FrameArena.h"

namespace Engine {
namespace {

constexpr int kKinds = 3;

std::atomic<std::int64_t>& Live(Allocator kind) {
    static std::atomic<std::int64_t> live[kKinds];
    return live[static_cast<int>(kind)];
}

void CheckAlignment(std::size_t alignment) {
    // A power of two shares no bit with the number below it: 32 & 31 is 0, but 48 & 47 is 32, so
    // 48 is rejected.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > NativeAllocator::kMaxAlignment) {
        throw std::invalid_argument("native allocation alignment must be a power of two up to 64");
    }
}

}  // namespace

void* NativeAllocator::Allocate(std::size_t bytes, std::size_t alignment, Allocator kind) {
    CheckAlignment(alignment);
    void* memory = nullptr;
    if (kind == Allocator::Persistent) {
        alignment = std::max(alignment, alignof(std::max_align_t));
        // aligned_alloc wants a size that is a multiple of the alignment; at alignment 64, 100
        // bytes become 128 and 0 bytes become 64.
        const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + alignment - 1) / alignment * alignment;
        memory = std::aligned_alloc(alignment, rounded);
        if (memory == nullptr) throw std::bad_alloc();
    } else {
        memory = FrameArena::Allocate(bytes, alignment);
    }
    // Reached only when nothing above threw, so a failed request is not counted.
    Live(kind).fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void NativeAllocator::Free(void* memory, Allocator kind) noexcept {
    if (memory == nullptr) return;
    if (kind == Allocator::Persistent) {
        std::free(memory);
    } else {
        FrameArena::Free(memory);
    }
    Live(kind).fetch_sub(1, std::memory_order_relaxed);
}

std::int64_t NativeAllocator::LiveAllocations(Allocator kind) { return Live(kind).load(std::memory_order_relaxed); }

std::int64_t NativeAllocator::LiveAllocations() {
    return LiveAllocations(Allocator::Temp) + LiveAllocations(Allocator::TempJob) +
           LiveAllocations(Allocator::Persistent);
}

}  // namespace Engine
