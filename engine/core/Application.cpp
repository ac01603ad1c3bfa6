/*
 * Keeps process-wide settings in one lazily created state object that the static methods read and
 * write. Quitting is only a request: Quit records a code and a flag, which stay set until
 * CancelQuit clears them. The data and cache folders are worked out from the environment on first
 * use, unless a setter has supplied them before.
 */
#include "engine/core/Application.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace Engine {
namespace {

// The mutex covers only the two folder paths, and the quit flag and code are atomics. The other
// settings have no lock, so they must not be changed while another thread reads them.
struct AppState {
    std::mutex mutex;
    std::string identifier = "com.tormavelinde.velto";
    std::string version = "1.0.0";
    std::filesystem::path dataFolder;
    std::filesystem::path cacheFolder;
    std::atomic<bool> quitRequested{false};
    std::atomic<int> exitCode{0};
    bool runInBackground = false;
    int targetFrameRate = -1;
    int sleepTimeout = 0;
    int qualityLevel = 0;
};

AppState& State() {
    // Never deleted, so the settings stay usable while other static objects are being destroyed at
    // exit.
    static AppState* state = new AppState();
    return *state;
}

// An empty variable counts as unset. The override is used exactly as given, while the other two
// get a "velto" folder: XDG_CACHE_HOME=/var/c gives /var/c/velto. Without HOME the base is /tmp.
// The folder is not created here.
std::filesystem::path UserFolder(const char* overrideVariable, const char* xdgVariable, const char* homeSuffix) {
    if (const char* value = std::getenv(overrideVariable); value != nullptr && *value != '\0') return value;
    if (const char* value = std::getenv(xdgVariable); value != nullptr && *value != '\0') {
        return std::filesystem::path(value) / "velto";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / homeSuffix / "velto";
}

}  // namespace

const std::string& Application::Identifier() { return State().identifier; }
void Application::SetIdentifier(std::string identifier) { State().identifier = std::move(identifier); }
const std::string& Application::Version() { return State().version; }
void Application::SetVersion(std::string version) { State().version = std::move(version); }
std::string_view Application::Platform() { return "linux"; }

void Application::Quit(int exitCode) {
    // The code is stored before the flag, so a thread that sees this request also finds its exit
    // code.
    State().exitCode.store(exitCode);
    State().quitRequested.store(true);
}
bool Application::IsQuitRequested() { return State().quitRequested.load(); }
int Application::ExitCode() { return State().exitCode.load(); }
void Application::CancelQuit() {
    State().quitRequested.store(false);
    State().exitCode.store(0);
}

bool Application::RunInBackground() { return State().runInBackground; }
void Application::SetRunInBackground(bool run) { State().runInBackground = run; }
int Application::TargetFrameRate() { return State().targetFrameRate; }
void Application::SetTargetFrameRate(int framesPerSecond) { State().targetFrameRate = framesPerSecond; }
int Application::SleepTimeout() { return State().sleepTimeout; }
void Application::SetSleepTimeout(int seconds) { State().sleepTimeout = seconds; }
int Application::QualityLevel() { return State().qualityLevel; }
void Application::SetQualityLevel(int level) { State().qualityLevel = level; }

int Application::SystemMemoryMB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    // Multiplied as long long before scaling to megabytes: 4194304 pages of 4096 bytes give 16384.
    return static_cast<int>((static_cast<long long>(pages) * pageSize) / (1024 * 1024));
}

std::optional<std::string> Application::EnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::filesystem::path Application::DataFolder() {
    AppState& state = State();
    std::lock_guard lock(state.mutex);
    // The first result is kept, so later changes to the environment have no effect. Setting an
    // empty path makes the next call work it out again.
    if (state.dataFolder.empty()) state.dataFolder = UserFolder("VELTO_DATA_DIR", "XDG_DATA_HOME", ".local/share");
    return state.dataFolder;
}

void Application::SetDataFolder(std::filesystem::path folder) {
    std::lock_guard lock(State().mutex);
    State().dataFolder = std::move(folder);
}

std::filesystem::path Application::CacheFolder() {
    AppState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.cacheFolder.empty()) state.cacheFolder = UserFolder("VELTO_CACHE_DIR", "XDG_CACHE_HOME", ".cache");
    return state.cacheFolder;
}

void Application::SetCacheFolder(std::filesystem::path folder) {
    std::lock_guard lock(State().mutex);
    State().cacheFolder = std::move(folder);
}

}  // namespace Engine
