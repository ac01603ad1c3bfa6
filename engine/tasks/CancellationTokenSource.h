#pragma once
// The canceling side: hands out tokens and cancels them all at once. Destroying a source cancels
// its tokens too, so a component that keeps one ends the tasks it gave tokens to when it goes
// (they must not resume into it). Main thread.
//
//     Engine::CancellationTokenSource source;   // a member of the component that starts the task
//     RunAsync(source.Token()).Forget();        // its waits take the token
//     source.Cancel();   // each wait ends as canceled at its next check (the next run of its phase)
#include <memory>

#include "engine/tasks/CancellationToken.h"

namespace Engine {

class CancellationTokenSource {
public:
    CancellationTokenSource();
    ~CancellationTokenSource();
    CancellationTokenSource(CancellationTokenSource&& other) noexcept = default;
    CancellationTokenSource& operator=(CancellationTokenSource&& other) noexcept;
    CancellationTokenSource(const CancellationTokenSource&) = delete;
    CancellationTokenSource& operator=(const CancellationTokenSource&) = delete;

    CancellationToken Token() const;
    bool IsCancellationRequested() const;
    /// Marks every token canceled, then runs the registered callbacks once, in registration
    /// order; one that throws is logged at exception level and the rest still run. A second
    /// call does nothing.
    void Cancel();

private:
    void Detach();
    const std::shared_ptr<detail::CancellationState>& Required() const;

    std::shared_ptr<detail::CancellationState> state_;
};

}  // namespace Engine
