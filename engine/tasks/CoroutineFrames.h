#pragma once
// Counts the live coroutine frames of tasks and routines, so that tests can prove that no frame
// outlives its coroutine (finished, canceled, stopped or abandoned).
//
//     const auto before = Engine::CoroutineFrames::Live();
//     RunScenario();
//     EXPECT_EQ(Engine::CoroutineFrames::Live(), before);
#include <cstddef>
#include <cstdint>

namespace Engine {

class CoroutineFrames {
public:
    static std::int64_t Live();

    // Frame allocation for the promise types of this library.
    static void* Allocate(std::size_t size);
    static void Free(void* frame, std::size_t size) noexcept;
};

}  // namespace Engine
