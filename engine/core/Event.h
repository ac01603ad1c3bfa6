#pragma once
// Multicast event. Subscribers are called in subscription order over a snapshot: a handler added
// during an invocation is first called by the next one, while a removal takes effect at once (a
// removed handler is never called again, so a subscriber that unsubscribes in its destructor is
// never reached afterwards). An exception thrown by a handler leaves Invoke, and the handlers
// after it are not called for that invocation. Main thread only.
//
//     Engine::Event<int, const std::string&> changed;
//     Engine::Subscription s = changed.Subscribe([](int id, const std::string& text) { ... });
//     changed.Add(handler, this);   // kept until changed.Remove(this)
//     changed.Invoke(3, "text");
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Engine {

/// Token of one subscription; unsubscribes when dropped or reset. Outliving the event is safe.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    void Reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }
    bool Active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

template <typename... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// Subscribes until the returned token is dropped.
    [[nodiscard]] Subscription Subscribe(Handler handler) {
        std::shared_ptr<Entry> entry = Append(std::move(handler), nullptr);
        std::weak_ptr<State> weakState = state_;
        return Subscription([weakState, weakEntry = std::weak_ptr<Entry>(entry)] {
            auto state = weakState.lock();
            auto target = weakEntry.lock();
            if (state && target) state->Erase(target.get());
        });
    }

    /// Subscribes until Remove(identity) or Clear().
    void Add(Handler handler, const void* identity) { Append(std::move(handler), identity); }

    /// Removes the most recent subscription made with this identity; false when there is none.
    bool Remove(const void* identity) {
        const auto& entries = *state_->entries;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if ((*it)->identity == identity) {
                state_->Erase(it->get());
                return true;
            }
        }
        return false;
    }

    void Invoke(Args... args) const {
        std::shared_ptr<const EntryList> snapshot = state_->entries;
        for (const std::shared_ptr<Entry>& entry : *snapshot) {
            if (!entry->removed) entry->handler(args...);
        }
    }

    std::size_t Count() const { return state_->entries->size(); }
    bool Empty() const { return state_->entries->empty(); }
    void Clear() {
        for (const auto& entry : *state_->entries) entry->removed = true;
        state_->entries = std::make_shared<const EntryList>();
    }

private:
    struct Entry {
        Handler handler;
        const void* identity;
        bool removed = false;
    };
    using EntryList = std::vector<std::shared_ptr<Entry>>;

    struct State {
        // Copy-on-write so that an invocation's snapshot costs no allocation.
        std::shared_ptr<const EntryList> entries = std::make_shared<const EntryList>();

        void Erase(Entry* target) {
            target->removed = true;
            auto copy = std::make_shared<EntryList>();
            for (const auto& entry : *entries) {
                if (entry.get() != target) copy->push_back(entry);
            }
            entries = std::move(copy);
        }
    };

    std::shared_ptr<Entry> Append(Handler handler, const void* identity) {
        auto entry = std::make_shared<Entry>(Entry{std::move(handler), identity});
        auto copy = std::make_shared<EntryList>(*state_->entries);
        copy->push_back(entry);
        state_->entries = std::move(copy);
        return entry;
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace Engine
