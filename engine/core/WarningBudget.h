#pragma once
// Repeated log lines of one source (a connection, a host method) held to a few a second (one by
// default), so that a flood from outside cannot fill the disk; the lines held back are counted and
// named on the next line that is written.
//
//     if (std::optional<std::uint64_t> held = budget.Take(Engine::Time::UnscaledTime())) {
//         Engine::Log::Warning(text + Engine::WarningBudget::Suffix(*held));
//     }
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

/// One budget per key (a host method, a message name). Keys come from outside, so past maxKeys
/// the new ones share a single budget rather than growing the map without bound.
class WarningBudgets {
public:
    explicit WarningBudgets(int linesPerInterval, std::size_t maxKeys = 256)
        : linesPerInterval_(linesPerInterval), maxKeys_(maxKeys), overflow_(linesPerInterval) {}

    std::optional<std::uint64_t> Take(std::string_view key, double nowSeconds) {
        auto it = budgets_.find(key);
        if (it == budgets_.end()) {
            if (budgets_.size() >= maxKeys_) return overflow_.Take(nowSeconds);
            it = budgets_.emplace(std::string(key), WarningBudget(linesPerInterval_)).first;
        }
        return it->second.Take(nowSeconds);
    }

    void Clear() {
        budgets_.clear();
        overflow_ = WarningBudget(linesPerInterval_);
    }

private:
    int linesPerInterval_;
    std::size_t maxKeys_;
    std::map<std::string, WarningBudget, std::less<>> budgets_;
    WarningBudget overflow_;
};

}  // namespace Engine
