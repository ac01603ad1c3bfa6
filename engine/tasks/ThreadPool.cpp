#include "engine/tasks/ThreadPool.h"

#include <algorithm>
#include <thread>

namespace Engine::detail {
namespace {
thread_local bool onWorker = false;
}

ThreadPool& ThreadPool::Get() {
    // Never destroyed: the workers are detached and may still be waiting at exit.
    static ThreadPool* pool = new ThreadPool();
    return *pool;
}

bool ThreadPool::IsWorkerThread() { return onWorker; }

ThreadPool::ThreadPool() {
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned count = hardware > 2 ? std::min(hardware - 1, kMaxWorkers) : 1;
    for (unsigned i = 0; i < count; ++i) std::thread([this] { Work(); }).detach();
}

void ThreadPool::Post(std::coroutine_handle<> coroutine) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(coroutine);
    }
    ready_.notify_one();
}

void ThreadPool::Work() {
    onWorker = true;
    for (;;) {
        std::coroutine_handle<> next;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !queue_.empty(); });
            next = queue_.front();
            queue_.pop_front();
        }
        next.resume();  // task coroutines keep their exceptions; nothing escapes resume
    }
}

}  // namespace Engine::detail
