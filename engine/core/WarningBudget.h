#pragma once
// Repeated log lines of one source (a connection, a host method) held to a few a second (one by
// default), so that a flood from outside cannot fill the disk; the lines held back are counted and
// named on the next line that is written.
//
//     if (std::optional<std::uint64_t> held = budget.Take(Engine::Time::UnscaledTime())) {
//         Engine::Log::Warning(text + Engine::WarningBudget::Suffix(*held));
//     }
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace Engine {

class WarningBudget {
public:
    static constexpr double kIntervalSeconds = 1.0;

    explicit WarningBudget(int linesPerInterval = 1) : linesPerInterval_(linesPerInterval) {}

    /// When a line may be written now: how many were held back since the last one written.
    /// None when this one is held back.
    std::optional<std::uint64_t> Take(double nowSeconds) {
        // A clock that went back (a reset) starts a new window too.
        if (!started_ || nowSeconds < windowStart_ || nowSeconds - windowStart_ >= kIntervalSeconds) {
            started_ = true;
            windowStart_ = nowSeconds;
            written_ = 0;
        }
        if (written_ >= linesPerInterval_) {
            ++held_;
            return std::nullopt;
        }
        ++written_;
        return std::exchange(held_, 0);
    }

    /// " (N similar lines suppressed)", or nothing for 0.
    static std::string Suffix(std::uint64_t held) {
        return held == 0 ? std::string() : " (" + std::to_string(held) + " similar lines suppressed)";
    }

private:
    int linesPerInterval_;
    bool started_ = false;
    double windowStart_ = 0.0;
    int written_ = 0;
    std::uint64_t held_ = 0;
};

}  // namespace Engine
