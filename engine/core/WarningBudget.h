#pragma once
// Repeated warnings of one source (a connection, a host method) held to one line a second, so that
// a flood from outside cannot fill the disk; the lines held back are counted and named on the next
// line that is written.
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

    /// When a line may be written now: how many were held back since the last one written.
    /// None when this one is held back.
    std::optional<std::uint64_t> Take(double nowSeconds) {
        if (written_ && nowSeconds - last_ < kIntervalSeconds) {
            ++held_;
            return std::nullopt;
        }
        written_ = true;
        last_ = nowSeconds;
        return std::exchange(held_, 0);
    }

    /// " (N similar lines suppressed)", or nothing for 0.
    static std::string Suffix(std::uint64_t held) {
        return held == 0 ? std::string() : " (" + std::to_string(held) + " similar lines suppressed)";
    }

private:
    bool written_ = false;
    double last_ = 0.0;
    std::uint64_t held_ = 0;
};

}  // namespace Engine
