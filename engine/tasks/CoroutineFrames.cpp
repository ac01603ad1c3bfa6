/*
 * Two process-wide counters are updated around plain heap allocation: one rises and falls with the
 * frames, the other only rises.
 */
#include "engine/tasks/CoroutineFrames.h"

#include <atomic>
#include <new>

namespace Engine {
namespace {
// Relaxed order is enough, as the counts guard no other memory.
std::atomic<std::int64_t> liveFrames{0};
std::atomic<std::uint64_t> madeFrames{0};
}

std::int64_t CoroutineFrames::Live() { return liveFrames.load(std::memory_order_relaxed); }
std::uint64_t CoroutineFrames::Made() { return madeFrames.load(std::memory_order_relaxed); }

void* CoroutineFrames::Allocate(std::size_t size) {
    void* frame = ::operator new(size);
    // Counted after the allocation, so a throwing new leaves both counters unchanged.
    liveFrames.fetch_add(1, std::memory_order_relaxed);
    madeFrames.fetch_add(1, std::memory_order_relaxed);
    return frame;
}

void CoroutineFrames::Free(void* frame, std::size_t size) noexcept {
    liveFrames.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(frame, size);
}

}  // namespace Engine
