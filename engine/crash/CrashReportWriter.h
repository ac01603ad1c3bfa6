#pragma once
// The async-signal-safe half of the crash reporter. Everything a report needs is copied into fixed
// buffers ahead of time, in normal context; WriteReport then uses only clock_gettime, getpid, open,
// write, close, backtrace and backtrace_symbols_fd, so it may run inside a fatal-signal handler.
//
//     CrashReportWriter::PrepareBacktrace();                  // once, outside any handler
//     CrashReportWriter::Publish("app id: 42\n...", "/home/u/.local/share/velto/crash_reports");
//     CrashReportWriter::KeepLine("[Error] lost the server");
//     CrashReportWriter::WriteReport("signal 11 (SIGSEGV)");  // from the handler
//
// A report is one text file "crash_<yyyymmdd>_<hhmmss>_<pid>.txt" in the published folder:
//
//     crash report
//     time: <yyyy-mm-dd hh:mm:ss> UTC
//     <published header lines: app id, user id, device id>
//     reason: <reason>
//     recent lines:
//     <kept lines, oldest first, one a line>
//     backtrace:
//     <one frame a line>
#include <cstddef>
#include <string_view>

namespace Engine {

class CrashReportWriter {
public:
    static constexpr std::size_t kHeaderBytes = 2048;
    static constexpr std::size_t kFolderBytes = 2048;
    static constexpr std::size_t kReasonBytes = 1024;
    static constexpr std::size_t kKeptLineCount = 20;
    static constexpr std::size_t kKeptLineBytes = 512;
    static constexpr int kMaxFrames = 64;

    /// Normal context. Makes the next report use these header lines and this folder; false when
    /// either does not fit its buffer (nothing changes then).
    static bool Publish(std::string_view header, std::string_view folder);
    /// Normal context. After this no report is written.
    static void Unpublish();
    static bool IsPublished();

    /// Normal context, any thread. Keeps one line for the next report; the oldest falls out.
    /// Control characters become blanks and the line is cut at kKeptLineBytes.
    static void KeepLine(std::string_view line);
    /// Normal context. Replaces every occurrence of secret in the kept lines with mask.
    static void ScrubKeptLines(std::string_view secret, std::string_view mask);
    static void ClearKeptLines();

    /// Normal context, once: loads the unwinder, which would otherwise allocate on first use.
    static void PrepareBacktrace();

    /// Async-signal-safe. Writes one report with this reason; false when nothing is published or
    /// the file could not be made.
    static bool WriteReport(std::string_view reason) noexcept;
};

}  // namespace Engine
