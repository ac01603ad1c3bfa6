/*
 * Collects what ALSA and OpenAL Soft report and passes it to the log. ALSA messages are logged
 * directly in the error callback, on the thread that raised them. OpenAL's text goes through a
 * memory file instead: Route names it in the environment before OpenAL starts, OpenALStarted
 * removes that name, and Drain reads on from where it last stopped.
 */
#include "engine/audio/AudioDiagnostics.h"

#include <alsa/asoundlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"

namespace Engine {
namespace {

constexpr const char* kOpenALLogFileVariable = "ALSOFT_LOGFILE";

struct OpenALLog {
    int fd = -1;
    bool variableSet = false;
    off_t readUpTo = 0;
    std::string partial;
};

OpenALLog& OpenAL() {
    static OpenALLog log;
    return log;
}

// ALSA calls this on whatever thread met the error (OpenAL's mixer thread included).
void OnAlsaError(const char* file, int line, const char* function, int err, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::string text = std::string(AudioDiagnostics::kAlsaPrefix) + (file != nullptr ? file : "?") + ":" +
                       std::to_string(line) + ":(" + (function != nullptr ? function : "?") + ") " + message;
    if (err != 0) text += std::string(": ") + snd_strerror(err);
    Log::Info(text);
}

void RouteOpenAL() {
    OpenALLog& log = OpenAL();
    // With a log file already chosen in the environment, fd stays -1 and Drain has nothing to do.
    if (log.fd >= 0 || std::getenv(kOpenALLogFileVariable) != nullptr) return;
    // A memory file never blocks the writer, whoever reads it and however late.
    log.fd = ::memfd_create("openal-log", MFD_CLOEXEC);
    if (log.fd < 0) return;
    const std::string path = "/proc/self/fd/" + std::to_string(log.fd);
    log.variableSet = ::setenv(kOpenALLogFileVariable, path.c_str(), 0) == 0;
}

void LogLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) Log::Info(std::string(AudioDiagnostics::kOpenALPrefix) + std::string(line));
}

}  // namespace

void AudioDiagnostics::Route() {
    static const bool routed = [] {
        snd_lib_error_set_handler(&OnAlsaError);
        RouteOpenAL();
        return true;
    }();
    (void)routed;
}

void AudioDiagnostics::OpenALStarted() {
    OpenALLog& log = OpenAL();
    // Set only when Route put the variable there, so a user's own setting is left in place. The
    // descriptor stays open for Drain.
    if (!log.variableSet) return;
    ::unsetenv(kOpenALLogFileVariable);
    log.variableSet = false;
}

void AudioDiagnostics::Drain() {
    OpenALLog& log = OpenAL();
    if (log.fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::pread(log.fd, buffer, sizeof buffer, log.readUpTo);
        if (got <= 0) break;
        log.readUpTo += got;
        log.partial.append(buffer, static_cast<std::size_t>(got));
    }
    // Only complete lines are logged; the rest waits for its newline. "ab\ncd" logs "ab" and keeps
    // "cd" for a later call.
    std::size_t start = 0;
    for (std::size_t end; (end = log.partial.find('\n', start)) != std::string::npos; start = end + 1) {
        LogLine(std::string_view(log.partial).substr(start, end - start));
    }
    log.partial.erase(0, start);
    // Keeps text without a newline from piling up: past 4096 bytes it is logged as it stands.
    if (log.partial.size() > kMaxLineBytes) {
        LogLine(log.partial);
        log.partial.clear();
    }
}

}  // namespace Engine
