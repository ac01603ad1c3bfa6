/*
 * Moves text messages from posting threads to scene objects. Posting appends to a queue under a
 * mutex and asks for an early frame; delivery takes the whole batch and sends it item by item to
 * the object found by name. A message that finds no handler is dropped, with a warning drawn from
 * a per-method budget.
 */
#include "engine/core/Messages.h"

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/core/WarningBudget.h"

namespace Engine {
namespace {

struct Posted {
    std::string objectName;
    std::string method;
    std::string text;
};

struct Queue {
    std::mutex mutex;
    std::vector<Posted> items;
};

// Allocated once and never freed, so a thread that posts while static destructors run still finds
// a live mutex.
Queue& PostedQueue() {
    static Queue* queue = new Queue();
    return *queue;
}

// Posted messages come from the host: one flooding an unknown method must not flood the log.
constexpr int kUnhandledLinesPerSecond = 20;

struct UnhandledLines {
    WarningBudgets budgets{kUnhandledLinesPerSecond};
    Subscription reset;  // the budgets run on the world's clock, which starts again with a new world
};

UnhandledLines& Unhandled() {
    // The subscription is made inside the static's initialiser, so it happens once, at the first
    // unhandled message; the captured pointer stays valid because the object is never deleted.
    static UnhandledLines* lines = [] {
        auto* made = new UnhandledLines();
        made->reset = FrameLoop::WorldReset().Subscribe([made] { made->budgets.Clear(); });
        return made;
    }();
    return *lines;
}

}  // namespace

void Messages::Post(std::string objectName, std::string method, std::string text) {
    Queue& queue = PostedQueue();
    {
        std::lock_guard lock(queue.mutex);
        queue.items.push_back({std::move(objectName), std::move(method), std::move(text)});
    }
    FrameLoop::RequestEarlyFrame();  // delivered at the next frame's start
}

bool Messages::Send(std::string_view objectName, std::string_view method, std::string_view text) {
    SceneObject* target = SceneObject::Find(objectName);
    if (target != nullptr && target->SendMessage(method, text)) return true;
    // The budget is keyed by method alone: one unknown method sent to 50 different names draws on
    // a single allowance.
    if (const std::optional<std::uint64_t> held = Unhandled().budgets.Take(method, Time::UnscaledTime())) {
        Log::Warning(fmt::format("message {} has no receiver on object {}", method, objectName) +
                     WarningBudget::Suffix(*held));
    }
    return false;
}

void Messages::DeliverPosted() {
    std::vector<Posted> items;
    {
        Queue& queue = PostedQueue();
        std::lock_guard lock(queue.mutex);
        // Swapping lets handlers run without the lock, so a handler may post again without
        // deadlock; its message waits for the next delivery.
        items.swap(queue.items);
    }
    for (const Posted& item : items) Send(item.objectName, item.method, item.text);
}

void Messages::DiscardPosted() {
    Queue& queue = PostedQueue();
    std::lock_guard lock(queue.mutex);
    queue.items.clear();
}

}  // namespace Engine
