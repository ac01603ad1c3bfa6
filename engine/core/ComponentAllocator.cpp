/*
 * Serves small components from per-size slabs and larger ones from malloc. A request first reuses
 * a freed slot of its class, then cuts the next slot from the current slab, then starts a new
 * slab. Slabs are never returned to the system, and one mutex guards all classes.
 */
#include "engine/core/ComponentAllocator.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace Engine::detail {
namespace {

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargestPooled = 1024;
constexpr std::size_t kClassCount = kLargestPooled / kGranule;
constexpr std::size_t kSlabBytes = 64 * 1024;

struct FreeNode {
    FreeNode* next;
};

struct SizeClass {
    FreeNode* free = nullptr;
    char* cursor = nullptr;
    char* end = nullptr;
};

struct Slabs {
    std::mutex mutex;
    SizeClass classes[kClassCount];
    std::vector<void*> slabs;  // kept for the life of the process
};

Slabs& Pool() {
    static Slabs* pool = new Slabs();
    return *pool;
}

// Rounds up to 16-byte steps, counted from zero: 1 to 16 bytes give class 0, 17 gives 1 and 1024
// gives 63. A size of 0 would wrap around, so callers handle it first.
std::size_t ClassOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

}  // namespace

void* AllocateComponent(std::size_t size) {
    if (size == 0 || size > kLargestPooled) {
        if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
        throw std::bad_alloc();
    }
    const std::size_t index = ClassOf(size);
    const std::size_t slot = (index + 1) * kGranule;
    Slabs& pool = Pool();
    std::lock_guard lock(pool.mutex);
    SizeClass& sizeClass = pool.classes[index];
    if (FreeNode* node = sizeClass.free) {
        sizeClass.free = node->next;
        return node;
    }
    // A tail too short for a slot is abandoned: 48-byte slots fit 1365 times into a slab and leave
    // 16 bytes.
    if (sizeClass.cursor == nullptr || sizeClass.cursor + slot > sizeClass.end) {
        auto* slab = static_cast<char*>(std::aligned_alloc(64, kSlabBytes));
        if (slab == nullptr) throw std::bad_alloc();
        pool.slabs.push_back(slab);
        sizeClass.cursor = slab;
        sizeClass.end = slab + kSlabBytes;
    }
    void* memory = sizeClass.cursor;
    sizeClass.cursor += slot;
    return memory;
}

void FreeComponent(void* memory, std::size_t size) noexcept {
    if (memory == nullptr) return;
    if (size == 0 || size > kLargestPooled) {
        std::free(memory);
        return;
    }
    Slabs& pool = Pool();
    std::lock_guard lock(pool.mutex);
    SizeClass& sizeClass = pool.classes[ClassOf(size)];
    // The link is written into the freed slot itself, which is at least 16 bytes and so has room
    // for it.
    auto* node = static_cast<FreeNode*>(memory);
    node->next = sizeClass.free;
    sizeClass.free = node;
}

}  // namespace Engine::detail
