#pragma once
// The canceling side: hands out tokens and cancels them all at once. Destroying the source
// without canceling leaves its tokens valid and never canceled. Main thread.
//
//     Engine::CancellationTokenSource source;
//     Engine::Task<> task = Engine::Delay(2.0f, Engine::DelayClock::Scaled, source.Token());
//     source.Cancel();   // the delay ends as canceled at its next check (the next update phase)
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
