#pragma once
// Records every log line written while it lives, so tests can assert exact texts.
//
//     Engine::LogCapture capture;
//     RunTheThing();
//     EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning, "exact line"));
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Log.h"

namespace Engine {

struct LogLine {
    LogLevel level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    /// The texts of the lines at one level, in order.
    std::vector<std::string> Texts(LogLevel level) const;
    std::vector<std::string> Texts() const;
    bool Contains(LogLevel level, const std::string& text) const;
    /// True when any line at any level contains the fragment.
    bool AnyContains(const std::string& fragment) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
    std::uint64_t listenerId_;
};

}  // namespace Engine
