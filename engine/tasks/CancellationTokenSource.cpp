#include "engine/tasks/CancellationTokenSource.h"

#include "engine/core/Errors.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/tasks/FrameScheduler.h"

namespace Engine {

CancellationTokenSource::CancellationTokenSource() : state_(std::make_shared<detail::CancellationState>()) {}

CancellationTokenSource::~CancellationTokenSource() { Detach(); }

CancellationTokenSource& CancellationTokenSource::operator=(CancellationTokenSource&& other) noexcept {
    if (this != &other) {
        Detach();
        state_ = std::move(other.state_);
    }
    return *this;
}

void CancellationTokenSource::Detach() {
    if (!state_) return;
    // Whatever waits on the tokens belongs to the source's owner, which is going away: a wait
    // that outlived it would resume into that owner.
    if (FrameLoop::IsMainThread()) {
        Cancel();
    } else {
        state_->canceled.store(true, std::memory_order_release);
    }
    state_->callbacks.clear();
    state_.reset();
}

const std::shared_ptr<detail::CancellationState>& CancellationTokenSource::Required() const {
    if (!state_) throw InvalidOperation("the cancellation source was moved from");
    return state_;
}

CancellationToken CancellationTokenSource::Token() const { return CancellationToken(Required()); }

bool CancellationTokenSource::IsCancellationRequested() const {
    return Required()->canceled.load(std::memory_order_acquire);
}

void CancellationTokenSource::Cancel() {
    detail::RequireMainThread("CancellationTokenSource::Cancel");
    // Hold the state: a callback may destroy this source.
    std::shared_ptr<detail::CancellationState> state = Required();
    if (state->canceled.exchange(true, std::memory_order_acq_rel)) return;
    // One at a time from the front, so that a callback unregistering a later one is respected.
    while (!state->callbacks.empty()) {
        std::function<void()> callback = std::move(state->callbacks.front().second);
        state->callbacks.erase(state->callbacks.begin());
        try {
            callback();
        } catch (...) {
            Log::CurrentException();
        }
    }
}

}  // namespace Engine
