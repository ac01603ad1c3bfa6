/*
 * Sends log lines to a stderr logger and to registered listeners. The level functions all end in
 * Write, which masks secrets and escapes control characters once, so console and listeners get the
 * same text. Listeners sit in a list that is replaced rather than changed: Write takes the current
 * list under the mutex and calls the listeners after releasing it, on the writing thread.
 */
#include "engine/core/Log.h"

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/LogSecrets.h"

namespace Engine {
namespace {

struct ListenerEntry {
    std::uint64_t id;
    Log::Listener listener;
};
using ListenerList = std::vector<ListenerEntry>;

struct LogState {
    // Guards the listener pointer and nextId; the console switch is atomic and the logger's sink
    // does its own locking.
    std::mutex mutex;
    // Copy-on-write, so that writing a line never holds the lock while listeners run.
    std::shared_ptr<const ListenerList> listeners = std::make_shared<ListenerList>();
    std::uint64_t nextId = 1;
    std::atomic<bool> console{true};
    std::shared_ptr<spdlog::logger> logger;

    LogState() {
        logger = std::make_shared<spdlog::logger>("velto", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        logger->set_pattern("[%H:%M:%S.%e] [%l] %v");
        logger->set_level(spdlog::level::info);
    }
};

LogState& State() {
    static LogState* state = new LogState();  // never destroyed: lines may be written at exit
    return *state;
}

spdlog::level::level_enum ToSpd(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Warning: return spdlog::level::warn;
        case LogLevel::Error: return spdlog::level::err;
        case LogLevel::Exception: return spdlog::level::critical;
    }
    // Reached only by a value outside the enumerators.
    return spdlog::level::info;
}

// True at the first byte of a C1 control, U+0080 to U+009F, which UTF-8 encodes as C2 followed by
// 80 to 9F. C2 A0, the no-break space, is not matched, and a C2 at the very end is not read past.
bool IsC1(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// Bytes from 0x80 up are not controls here, so other UTF-8 text passes unchanged.
bool IsControl(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

bool HasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsControl(static_cast<unsigned char>(text[i])) || IsC1(text, i)) return true;
    }
    return false;
}

// Texts from servers and hosts reach the log: written raw, an escape sequence would repaint the
// terminal and a line break would forge a line of its own.
std::string EscapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (IsControl(byte)) {
            out += fmt::format("\\x{:02x}", byte);
        } else if (IsC1(text, i)) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string_view ToString(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "Info";
        case LogLevel::Warning: return "Warning";
        case LogLevel::Error: return "Error";
        case LogLevel::Exception: return "Exception";
    }
    return "Info";
}

void Log::Write(LogLevel level, std::string_view raw) {
    std::string clean;
    std::string_view text = raw;
    // A line that needs neither step is passed on without a copy.
    if (LogSecrets::Any() || HasControlCharacters(raw)) {
        clean.assign(raw);
        // Masking comes before escaping, which would alter the bytes of a secret that holds a
        // control character and hide it from a match.
        LogSecrets::Mask(clean);
        clean = EscapeControlCharacters(clean);
        text = clean;
    }
    LogState& state = State();
    if (state.console.load(std::memory_order_relaxed)) {
        // The text goes in as an argument, not as the format, so braces in it are printed as they
        // are.
        state.logger->log(ToSpd(level), "{}", text);
    }
    // Holding the old list keeps it alive if another thread replaces it meanwhile. As the lock is
    // released before the calls, a listener may itself log or add and remove listeners without
    // deadlock.
    std::shared_ptr<const ListenerList> listeners;
    {
        std::lock_guard lock(state.mutex);
        listeners = state.listeners;
    }
    for (const ListenerEntry& entry : *listeners) {
        entry.listener(level, text);
    }
}

void Log::Info(std::string_view text) { Write(LogLevel::Info, text); }
void Log::Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Log::Error(std::string_view text) { Write(LogLevel::Error, text); }
void Log::Exception(const std::exception& error) { Write(LogLevel::Exception, error.what()); }
void Log::Exception(std::string_view text) { Write(LogLevel::Exception, text); }

// Rethrows the exception being handled to learn its type. With none being handled, the bare throw
// ends the process through std::terminate.
void Log::CurrentException() {
    try {
        throw;
    } catch (const std::exception& error) {
        Exception(error);
    } catch (...) {
        Exception(std::string_view("unknown exception"));
    }
}

// Copies the list, because a Write in progress may be reading the current one. Ids start at 1 and
// are not reused.
std::uint64_t Log::AddListener(Listener listener) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    auto copy = std::make_shared<ListenerList>(*state.listeners);
    const std::uint64_t id = state.nextId++;
    copy->push_back({id, std::move(listener)});
    state.listeners = std::move(copy);
    return id;
}

// An unknown id leaves the same listeners in place.
void Log::RemoveListener(std::uint64_t id) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    auto copy = std::make_shared<ListenerList>();
    for (const ListenerEntry& entry : *state.listeners) {
        if (entry.id != id) copy->push_back(entry);
    }
    state.listeners = std::move(copy);
}

void Log::SetConsoleEnabled(bool enabled) { State().console.store(enabled); }

}  // namespace Engine
