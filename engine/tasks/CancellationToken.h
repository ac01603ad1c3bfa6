#pragma once
// The waiting side of a cancellation: tasks and waits given a token end as canceled (they throw
// OperationCanceled) once its CancellationTokenSource is canceled or destroyed. A default token
// is never canceled. Copies share one state; a token stays valid after its source is gone.
//
//     Engine::CancellationTokenSource source;
//     Engine::Task<> task = PlayAsync(url, source.Token());
//     source.Cancel();                       // PlayAsync's next wait throws OperationCanceled
//     auto stop = token.Register([&] { request.Abort(); });   // for operations of other layers
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "engine/core/Event.h"

namespace Engine {

/// Thrown by a wait whose token was canceled; a task that ends with it is canceled, not faulted.
class OperationCanceled : public std::runtime_error {
public:
    OperationCanceled() : std::runtime_error("The operation was canceled.") {}
    using std::runtime_error::runtime_error;
};

namespace detail {
struct CancellationState {
    std::atomic<bool> canceled{false};
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> callbacks;
};
}  // namespace detail

class CancellationToken {
public:
    CancellationToken() = default;

    /// Safe to read from any thread (work on the thread pool may poll it).
    bool IsCancellationRequested() const {
        return state_ && state_->canceled.load(std::memory_order_acquire);
    }

    /// Main thread. Calls callback once when the source is canceled (or destroyed), or at once
    /// when it already is; never for a default token. Dropping the result unregisters.
    [[nodiscard]] Subscription Register(std::function<void()> callback) const;

private:
    friend class CancellationTokenSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace Engine
