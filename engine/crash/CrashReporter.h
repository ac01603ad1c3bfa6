#pragma once
// The process's crash reporter. Once started it keeps the last log lines from its report level up
// and, on a fatal signal or an uncaught exception, writes a crash report file (time, app id, user
// and device ids, those lines, a backtrace) under "<data folder>/crash_reports" before the process
// ends as it would have without it. The app key is checked and used to scrub kept lines; it is
// never written anywhere.
//
//     Engine::CrashReporter::EnablePlugins({"looper_metric", "launch_metric"});
//     Engine::CrashReporter::SetAutoReportLevel(Engine::LogLevel::Error);
//     Engine::CrashReporter::SetUserId(userId);
//     Engine::CrashReporter::SetDeviceId(deviceId);
//     Engine::CrashReporter::Init(appId, appKey);          // throws on an unusable set-up
//     Engine::CrashReporter::EnableExceptionHandler();
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"

namespace Engine {

class CrashReporter {
public:
    static constexpr std::string_view kLogTag = "[CrashReporter]";
    static constexpr std::string_view kReportFolderName = "crash_reports";
    /// Stands in for the app key wherever a kept line held it.
    static constexpr std::string_view kKeyMask = "***";

    /// Records the monitoring plug-ins asked for, replacing the earlier list. They name monitors of
    /// the phone platforms and change nothing here.
    static void EnablePlugins(std::vector<std::string> names);
    static std::vector<std::string> EnabledPlugins();

    /// Log lines from this level up go into the reports (Error unless set).
    static void SetAutoReportLevel(LogLevel minimum);
    static LogLevel AutoReportLevel();

    static void SetUserId(std::string_view userId);
    static void SetDeviceId(std::string_view deviceId);

    /// Starts (or restarts with new ids) the reporter. Throws std::invalid_argument for an empty
    /// app id or key or a report folder path too long to keep, and std::filesystem::filesystem_error
    /// when the report folder cannot be made; a failed call leaves the earlier state as it was.
    static void Init(std::string_view appId, std::string_view appKey);
    static bool IsStarted();
    static std::filesystem::path ReportFolder();

    /// Installs the fatal-signal and uncaught-exception handlers once; they chain to the ones
    /// that were there before.
    static void EnableExceptionHandler();

    /// Uninstalls the handlers, stops keeping lines and forgets ids, key and plug-ins.
    static void ResetForTests();
};

}  // namespace Engine
