#pragma once
// Counts the live coroutine frames of tasks and routines, so that tests can prove that no frame
// outlives its coroutine (finished, canceled, stopped or abandoned), and the frames made so far.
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
    /// Frames made so far: a frame at the address of a finished one is told apart by it.
    static std::uint64_t Made();

    // Frame allocation for the promise types of this library.
    static void* Allocate(std::size_t size);
    static void Free(void* frame, std::size_t size) noexcept;
};

}  // namespace Engine
