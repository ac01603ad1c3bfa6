#pragma once
// Counts heap allocations in a benchmark binary by replacing the global operator new. Include it
// in exactly one source file of the binary.
//
//     const auto before = Bench::Allocations();
//     ... timed loop ...
//     state.counters["allocs/op"] = double(Bench::Allocations() - before) / state.iterations();
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// GCC pairs the replaced operators with malloc/free only after inlining and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace Bench {
inline std::atomic<std::uint64_t> allocationCount{0};
inline std::uint64_t Allocations() { return allocationCount.load(std::memory_order_relaxed); }
}  // namespace Bench

void* operator new(std::size_t size) {
    Bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
