/*
 * Collects log lines in memory for as long as the object lives, by registering a listener on
 * construction and removing it on destruction. Lines arrive on whichever thread wrote them, so a
 * mutex guards the list, and the queries return copies.
 */
#include "engine/core/LogCapture.h"

namespace Engine {

LogCapture::LogCapture()
    : listenerId_(Log::AddListener([this](LogLevel level, std::string_view text) {
          std::lock_guard lock(mutex_);
          // The view is copied because it may point into a buffer that lives only as long as the
          // write.
          lines_.push_back({level, std::string(text)});
      })) {}

LogCapture::~LogCapture() { Log::RemoveListener(listenerId_); }

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const LogLine& line : lines_) {
        if (line.level == level) texts.push_back(line.text);
    }
    return texts;
}

std::vector<std::string> LogCapture::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const LogLine& line : lines_) texts.push_back(line.text);
    return texts;
}

// Compares the whole text as stored, after masking and escaping: a written line break is found as
// \n in two characters.
bool LogCapture::Contains(LogLevel level, const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const LogLine& line : lines_) {
        if (line.level == level && line.text == text) return true;
    }
    return false;
}

bool LogCapture::AnyContains(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const LogLine& line : lines_) {
        if (line.text.find(fragment) != std::string::npos) return true;
    }
    return false;
}

void LogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

}  // namespace Engine
