#pragma once
// One step of a spin wait: tells the core it is waiting, where the core has such a hint. For the
// short spins before a thread sleeps or takes a lock (transform caches, the job scheduler).
//
//     while (!ready.load(std::memory_order_acquire)) Engine::CpuRelax();

namespace Engine {

inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace Engine
