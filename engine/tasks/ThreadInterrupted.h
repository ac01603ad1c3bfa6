#pragma once
// The error a wait raises when what it waited for was withdrawn under it: the owner released or
// restarted the work, so the waiter's result will never come.
//
//     try { auto instance = co_await handle.WaitForComplete(); }
//     catch (const Engine::ThreadInterrupted&) { /* the handle was released meanwhile */ }
#include <stdexcept>

namespace Engine {

class ThreadInterrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Engine
