#pragma once
// Application identity and settings: identifier, version, platform, quit, frame rate, screen
// sleep, quality, memory, environment and the per-user data and cache folders.
//
//     Engine::Application::SetIdentifier("com.example.game");
//     if (Engine::Application::EnvironmentVariable("ServerVC")) { ... }
//     Engine::Application::Quit(2);             // the frame loop stops and returns 2
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

class Application {
public:
    /// Screen sleep time-out value meaning "never sleep".
    static constexpr int kNeverSleep = -1;

    static const std::string& Identifier();
    static void SetIdentifier(std::string identifier);
    static const std::string& Version();
    static void SetVersion(std::string version);
    /// "linux" on this build.
    static std::string_view Platform();

    /// Asks the frame loop to stop after the current frame with this exit code.
    static void Quit(int exitCode = 0);
    static bool IsQuitRequested();
    static int ExitCode();
    /// Clears a quit request (tests and tools that run the loop again).
    static void CancelQuit();

    static bool RunInBackground();
    static void SetRunInBackground(bool run);
    /// Frames per second the loop aims at; 0 or less means the default of 60.
    static int TargetFrameRate();
    static void SetTargetFrameRate(int framesPerSecond);
    static int SleepTimeout();
    static void SetSleepTimeout(int seconds);
    static int QualityLevel();
    static void SetQualityLevel(int level);
    static int SystemMemoryMB();

    /// The process environment; absent when unset.
    static std::optional<std::string> EnvironmentVariable(const std::string& name);

    /// Per-user data folder ($VELTO_DATA_DIR, else $XDG_DATA_HOME/velto, else ~/.local/share/velto).
    static std::filesystem::path DataFolder();
    static void SetDataFolder(std::filesystem::path folder);
    /// Per-user cache folder ($VELTO_CACHE_DIR, else $XDG_CACHE_HOME/velto, else ~/.cache/velto).
    static std::filesystem::path CacheFolder();
    static void SetCacheFolder(std::filesystem::path folder);
};

}  // namespace Engine
