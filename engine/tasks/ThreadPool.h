#pragma once
// Internal: the worker threads that SwitchToThreadPool moves coroutines onto. Started on first
// use and kept for the life of the process.
//
//     detail::ThreadPool::Get().Post(coroutine);    // resumed on a worker
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>

namespace Engine::detail {

class ThreadPool {
public:
    static constexpr unsigned kMaxWorkers = 4;

    static ThreadPool& Get();
    static bool IsWorkerThread();

    void Post(std::coroutine_handle<> coroutine);

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

private:
    ThreadPool();
    void Work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::coroutine_handle<>> queue_;
};

}  // namespace Engine::detail
