/*
 * Hands out short-lived memory by moving an offset through large chunks, with a small header
 * before each block that leads back to its chunk. Allocate and Reset share one mutex, while Free
 * takes no lock and only lowers atomic counts. Reset moves chunks with no live blocks to the spare
 * list, which Take searches before it goes to the heap.
 */
#include "engine/jobs/FrameArena.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "engine/core/FrameLoop.h"

namespace Engine {
namespace {

constexpr std::size_t kChunkAlignment = 64;

struct Chunk {
    std::size_t capacity = 0;
    std::size_t used = 0;  // under the arena lock
    std::atomic<std::int64_t> live{0};
    unsigned char* data = nullptr;
};

/// Sits right before every allocation so that Free finds its chunk.
struct alignas(16) Header {
    Chunk* chunk;
};

struct ArenaState {
    std::mutex mutex;
    Chunk* current = nullptr;
    std::vector<Chunk*> inUse;  // served this frame, or still hold memory from an earlier one
    std::vector<Chunk*> spare;  // rewound, ready for reuse
    std::atomic<std::int64_t> chunksAllocated{0};
    std::atomic<std::int64_t> live{0};

    // Call with the mutex held. The first spare chunk that is large enough wins, so an oversized
    // chunk may later serve small requests.
    Chunk* Take(std::size_t need) {
        auto fits = std::find_if(spare.begin(), spare.end(), [need](Chunk* c) { return c->capacity >= need; });
        Chunk* chunk = nullptr;
        if (fits != spare.end()) {
            chunk = *fits;
            spare.erase(fits);
        } else {
            chunk = new Chunk();
            chunk->capacity = std::max(FrameArena::kChunkBytes, need);
            // aligned_alloc is given a size that is a multiple of the alignment, so a need of
            // 300000 allocates 300032 bytes while capacity stays 300000.
            chunk->data = static_cast<unsigned char*>(std::aligned_alloc(
                kChunkAlignment, (chunk->capacity + kChunkAlignment - 1) / kChunkAlignment * kChunkAlignment));
            if (chunk->data == nullptr) {
                delete chunk;
                throw std::bad_alloc();
            }
            chunksAllocated.fetch_add(1, std::memory_order_relaxed);
        }
        inUse.push_back(chunk);
        return chunk;
    }
};

ArenaState& Arena() {
    static ArenaState* arena = new ArenaState();  // never destroyed: containers may outlive statics
    return *arena;
}

// The frame loop rewinds the arena as the very last thing of every frame.
const bool kResetEveryFrame = [] {
    FrameLoop::AddHook(FramePhase::EndOfFrame, [] { FrameArena::Reset(); }, INT_MAX).Release();
    return true;
}();

}  // namespace

void* FrameArena::Allocate(std::size_t bytes, std::size_t alignment) {
    alignment = std::max(alignment, alignof(Header));
    // Worst case: header, block and alignment padding. Because the check below uses this sum, used
    // never passes capacity and the subtraction there cannot wrap.
    const std::size_t need = bytes + sizeof(Header) + alignment;
    ArenaState& arena = Arena();
    std::lock_guard guard(arena.mutex);
    if (arena.current == nullptr || arena.current->capacity - arena.current->used < need) {
        arena.current = arena.Take(need);
    }
    Chunk* chunk = arena.current;
    const auto base = reinterpret_cast<std::uintptr_t>(chunk->data + chunk->used + sizeof(Header));
    // Rounds up to a power-of-two alignment. With 100 bytes at alignment 16, the first block
    // starts at offset 16 and leaves used at 116; the next base, 132, rounds up to 144.
    const std::uintptr_t aligned = (base + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    auto* memory = reinterpret_cast<unsigned char*>(aligned);
    reinterpret_cast<Header*>(memory - sizeof(Header))->chunk = chunk;
    chunk->used = static_cast<std::size_t>(memory + bytes - chunk->data);
    chunk->live.fetch_add(1, std::memory_order_relaxed);
    arena.live.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void FrameArena::Free(void* memory) noexcept {
    if (memory == nullptr) return;
    Chunk* chunk = reinterpret_cast<Header*>(static_cast<unsigned char*>(memory) - sizeof(Header))->chunk;
    // The release pairs with the acquire in Reset, so a thread's last writes to the block happen
    // before the chunk is handed out again.
    chunk->live.fetch_sub(1, std::memory_order_release);
    Arena().live.fetch_sub(1, std::memory_order_relaxed);
}

void FrameArena::Reset() {
    ArenaState& arena = Arena();
    std::lock_guard guard(arena.mutex);
    // The next Allocate must go through Take, so a chunk that still holds live blocks gets no new
    // ones until it has emptied and been rewound.
    arena.current = nullptr;
    auto kept = arena.inUse.begin();
    // Compacts the list in place: kept never runs ahead of the element being read.
    for (Chunk* chunk : arena.inUse) {
        if (chunk->live.load(std::memory_order_acquire) == 0) {
            chunk->used = 0;
            arena.spare.push_back(chunk);
        } else {
            *kept++ = chunk;
        }
    }
    arena.inUse.erase(kept, arena.inUse.end());
}

std::int64_t FrameArena::ChunksAllocated() { return Arena().chunksAllocated.load(std::memory_order_relaxed); }

std::int64_t FrameArena::LiveAllocations() { return Arena().live.load(std::memory_order_relaxed); }

}  // namespace Engine
