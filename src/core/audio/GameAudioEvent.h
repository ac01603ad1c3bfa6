#pragma once
// A multicast callback of the audio layer whose subscribers cannot stop each other: each one is
// called inside its own guard, and an exception is logged and the next subscriber still runs.
// Subscribers are called in the order they were added, over a snapshot.
//
//     GameAudioEvent<float> OnVolumeChanged;
//     OnVolumeChanged.Add([this](float v) { Apply(v); }, this);
//     OnVolumeChanged.Invoke(0.5f);
//     OnVolumeChanged.Remove(this);
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/Log.h"

namespace GameCode::Core {

template <typename... Args>
class GameAudioEvent {
public:
    using Handler = std::function<void(Args...)>;

    void Add(Handler handler, const void* identity) {
        entries_.push_back(std::make_shared<Entry>(Entry{std::move(handler), identity, false}));
    }
    /// Removes the most recent subscription with this identity; false when there is none.
    bool Remove(const void* identity) {
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if ((*it)->identity == identity) {
                (*it)->removed = true;
                entries_.erase(std::next(it).base());
                return true;
            }
        }
        return false;
    }
    void Clear() {
        for (auto& entry : entries_) entry->removed = true;
        entries_.clear();
    }
    bool Empty() const { return entries_.empty(); }
    std::size_t Count() const { return entries_.size(); }

    void Invoke(Args... args) const {
        const std::vector<std::shared_ptr<Entry>> snapshot = entries_;
        for (const auto& entry : snapshot) {
            if (entry->removed) continue;
            try {
                entry->handler(args...);
            } catch (...) {
                Engine::Log::CurrentException();
            }
        }
    }

private:
    struct Entry {
        Handler handler;
        const void* identity;
        bool removed;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace GameCode::Core
