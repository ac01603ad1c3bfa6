/*
 * Registering appends the callback under a fresh id to the state shared with the source, and the
 * returned subscription removes it by that id.
 */
#include "engine/tasks/CancellationToken.h"

#include <algorithm>

#include "engine/tasks/FrameScheduler.h"

namespace Engine {

Subscription CancellationToken::Register(std::function<void()> callback) const {
    detail::RequireMainThread("CancellationToken::Register");
    if (!state_) return {};
    if (IsCancellationRequested()) {
        callback();
        return {};
    }
    const std::uint64_t id = state_->nextId++;
    state_->callbacks.emplace_back(id, std::move(callback));
    // The weak pointer lets the state die before the subscription; an id already taken out matches
    // nothing.
    return Subscription([weak = std::weak_ptr<detail::CancellationState>(state_), id] {
        auto state = weak.lock();
        if (!state) return;
        std::erase_if(state->callbacks, [id](const auto& entry) { return entry.first == id; });
    });
}

}  // namespace Engine
