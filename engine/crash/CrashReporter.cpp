/*
 * Connects the report writer to logging, fatal signals and std::terminate. Init stores the ids and
 * key, publishes the header and folder, and registers a log listener that masks the key in each
 * sufficiently severe line before keeping it for the report. EnableExceptionHandler installs two
 * crash routes, a signal handler and a terminate handler, which share one claim flag so that only
 * the first writes a report. Both then let the process end much as it would have without them. The
 * settings sit behind one mutex, which the signal handler does not touch and the terminate handler
 * only tries to take.
 */
#include "engine/crash/CrashReporter.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/core/Application.h"
#include "engine/core/LogSecrets.h"
#include "engine/crash/CrashReportWriter.h"

namespace Engine {
namespace {

// The reason is a complete literal, so the signal handler has nothing to format or allocate.
struct FatalSignal {
    int number;
    std::string_view reason;
};
// The position of a signal here is also its position in g_previousActions.
constexpr std::array kFatalSignals = {
    FatalSignal{SIGSEGV, "fatal signal SIGSEGV"}, FatalSignal{SIGBUS, "fatal signal SIGBUS"},
    FatalSignal{SIGFPE, "fatal signal SIGFPE"},   FatalSignal{SIGILL, "fatal signal SIGILL"},
    FatalSignal{SIGABRT, "fatal signal SIGABRT"}, FatalSignal{SIGTRAP, "fatal signal SIGTRAP"},
    FatalSignal{SIGSYS, "fatal signal SIGSYS"},
};
// Handlers get a separate stack because after a stack overflow the ordinary one has no room left
// to run them. WriteReport alone needs over 2 KiB for its path buffer.
constexpr std::size_t kAltStackBytes = 64 * 1024;
/// Longest user, device or app id a report carries.
constexpr std::size_t kIdBytes = 256;
constexpr std::string_view kUncaught = "uncaught exception";

// The mutex guards the other fields. It is not recursive, and OnLogLine takes it, so code holding
// it must not cause a log line to be delivered on the same thread.
struct ReporterState {
    std::mutex mutex;
    std::vector<std::string> plugins;
    std::string userId;
    std::string deviceId;
    std::string appId;
    std::string appKey;  // only to scrub kept lines; never written
    std::filesystem::path folder;
    // Set once Init has published; until then the id setters only store their values.
    bool started = false;
    bool handlersInstalled = false;
    // Zero means that no listener is registered.
    std::uint64_t listenerId = 0;
};

ReporterState& State() {
    static ReporterState* state = new ReporterState();  // never destroyed: a crash may come at exit
    return *state;
}

// Atomic so that OnLogLine can turn away lower levels without taking the mutex.
std::atomic<LogLevel> g_autoReportLevel{LogLevel::Error};
// Set by the first crash route to arrive and released only by ResetForTests.
std::atomic<bool> g_reportClaimed{false};
std::atomic<std::terminate_handler> g_previousTerminate{nullptr};
struct sigaction g_previousActions[kFatalSignals.size()];
alignas(16) char g_altStack[kAltStackBytes];

// Control characters in an id would forge report lines; overlong ids are cut.
std::string CleanId(std::string_view id) {
    // The limit is in bytes. Three ids of 256 bytes and 31 bytes of labels and newlines make at
    // most 799, well within the writer's 2048-byte header.
    std::string clean(id.substr(0, kIdBytes));
    for (char& c : clean) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return clean;
}

void ReplaceAll(std::string& text, std::string_view secret, std::string_view mask) {
    if (secret.empty()) return;
    // Continuing after the mask keeps the loop finite even if the mask contains the secret.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size())) {
        text.replace(at, secret.size(), mask);
    }
}

std::string Header(const ReporterState& state) {
    return "app id: " + state.appId + "\nuser id: " + state.userId + "\ndevice id: " + state.deviceId + "\n";
}

// Caller holds the state's lock.
void RepublishLocked(const ReporterState& state) {
    // The result can be ignored: Init has already had this folder accepted, and cleaned ids cannot
    // overfill the header.
    if (state.started) CrashReportWriter::Publish(Header(state), state.folder.string());
}

void OnLogLine(LogLevel level, std::string_view text) {
    if (level < g_autoReportLevel.load(std::memory_order_relaxed)) return;
    const std::string_view levelName = ToString(level);
    std::string line;
    // The three extra bytes are the two brackets and the blank.
    line.reserve(levelName.size() + text.size() + 3);
    line.append("[").append(levelName).append("] ").append(text);
    {
        // The lock covers only the masking and is released before KeepLine takes the writer's own
        // mutex.
        ReporterState& state = State();
        std::lock_guard lock(state.mutex);
        ReplaceAll(line, state.appKey, CrashReporter::kKeyMask);
    }
    CrashReportWriter::KeepLine(line);
}

void OnFatalSignal(int number, siginfo_t* info, void*) {
    // The handler may return into the interrupted code, which must not find errno changed by the
    // calls made here.
    const int savedErrno = errno;
    // The search stops at the last entry at the latest, so the index stays valid for both arrays
    // even with an unlisted number.
    std::size_t index = 0;
    while (index + 1 < kFatalSignals.size() && kFatalSignals[index].number != number) ++index;
    // When OnTerminate has already claimed the report, the SIGABRT from its abort call arrives
    // here and passes straight on to the earlier action.
    if (!g_reportClaimed.exchange(true)) CrashReportWriter::WriteReport(kFatalSignals[index].reason);
    // End the way the process would have ended without us.
    ::sigaction(number, &g_previousActions[index], nullptr);
    errno = savedErrno;
    // A fault recurs on return by itself; a sent signal (raise, abort, kill) or a trap must be sent again.
    if (info == nullptr || info->si_code <= 0 || number == SIGTRAP) ::raise(number);
}

std::string UncaughtReason() {
    std::string reason(kUncaught);
    // Rethrowing is how the handler gets at the exception's type: one derived from std::exception
    // adds its what() text, another only a fixed phrase.
    std::exception_ptr current = std::current_exception();
    if (!current) return "terminate called without an active exception";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& error) {
        reason += ": ";
        reason += error.what();
    } catch (...) {
        reason += " of a type not derived from std::exception";
    }
    ReporterState& state = State();
    // Only tries the lock, since waiting for a holder that may never continue would hang a process
    // that is already ending.
    std::unique_lock lock(state.mutex, std::try_to_lock);
    // Without the lock the key cannot be scrubbed, so the exception's text is left out.
    if (!lock.owns_lock()) return std::string(kUncaught);
    ReplaceAll(reason, state.appKey, CrashReporter::kKeyMask);
    // If the remaining masking cannot be done, the text is dropped in favour of the plain reason.
    if (!LogSecrets::TryMask(reason)) return std::string(kUncaught);
    // Keeps a message with line breaks on the single reason line of the report.
    for (char& c : reason) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return reason;
}

[[noreturn]] void OnTerminate() {
    bool written = false;
    if (!g_reportClaimed.exchange(true)) {
        try {
            // WriteReport is noexcept, so the catch below covers only a failure to build the
            // reason, such as running out of memory. The fixed text needs no allocation.
            written = CrashReportWriter::WriteReport(UncaughtReason());
        } catch (...) {
            written = CrashReportWriter::WriteReport(kUncaught);
        }
    }
    // The usual handler prints the exception's text unscrubbed; the report already holds it.
    if (std::terminate_handler previous = g_previousTerminate.load(); previous && !written) previous();
    // Reached after a written report, without an earlier handler, or when that handler returns.
    // The SIGABRT goes through OnFatalSignal, which restores the earlier action and raises the
    // signal again.
    std::abort();
}

void InstallAltStack() {
    stack_t current{};
    // Installs ours only if none is set, so a stack supplied by other code stays in use.
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours{};
    ours.ss_sp = g_altStack;
    ours.ss_size = sizeof g_altStack;
    ::sigaltstack(&ours, nullptr);
}

void RemoveAltStack() {
    stack_t current{};
    // Switches off only the stack installed here; one that other code has set since is left alone.
    if (::sigaltstack(nullptr, &current) != 0 || current.ss_sp != g_altStack) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
}

}  // namespace

// Replaces the whole list, so an empty vector clears it.
void CrashReporter::EnablePlugins(std::vector<std::string> names) {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    state.plugins = std::move(names);
}

// Returns a copy made under the lock, which the caller can use while another thread replaces the
// list.
std::vector<std::string> CrashReporter::EnabledPlugins() {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    return state.plugins;
}

void CrashReporter::SetAutoReportLevel(LogLevel minimum) { g_autoReportLevel.store(minimum); }

LogLevel CrashReporter::AutoReportLevel() { return g_autoReportLevel.load(); }

// May be called before Init, which then publishes the stored id; after a start the next report
// already carries the new one.
void CrashReporter::SetUserId(std::string_view userId) {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    state.userId = CleanId(userId);
    RepublishLocked(state);
}

void CrashReporter::SetDeviceId(std::string_view deviceId) {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    state.deviceId = CleanId(deviceId);
    RepublishLocked(state);
}

// Validation and folder creation come before the state is touched, so an exception from them
// leaves an earlier start running as it was.
void CrashReporter::Init(std::string_view appId, std::string_view appKey) {
    // Masked in every later line even when this start fails: the key has been seen.
    if (!appKey.empty()) LogSecrets::Set(LogSecrets::kCrashKey, appKey);
    if (appId.empty()) throw std::invalid_argument("crash reporter app id is empty");
    if (appKey.empty()) throw std::invalid_argument("crash reporter app key is empty");
    const std::filesystem::path folder = Application::DataFolder() / kReportFolderName;
    std::filesystem::create_directories(folder);

    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    // Header reads the id from the state, so the new one must be in place before Publish; the old
    // one is kept to be put back on refusal.
    std::string previousAppId = std::exchange(state.appId, CleanId(appId));
    if (!CrashReportWriter::Publish(Header(state), folder.string())) {
        state.appId = std::move(previousAppId);
        throw std::invalid_argument("crash report folder path is too long");
    }
    // Set before the listener is added, so the first line delivered is already checked against
    // this key.
    state.appKey = std::string(appKey);
    state.folder = folder;
    state.started = true;
    // A repeated Init keeps the existing listener; a second one would store each line twice.
    if (state.listenerId == 0) state.listenerId = Log::AddListener(OnLogLine);
    // Lines kept under an earlier key may contain the new one.
    CrashReportWriter::ScrubKeptLines(appKey, kKeyMask);
}

bool CrashReporter::IsStarted() {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    return state.started;
}

// Empty until an Init has succeeded.
std::filesystem::path CrashReporter::ReportFolder() {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    return state.folder;
}

// Does not depend on Init: with nothing published, WriteReport returns false and the process ends
// without a report.
void CrashReporter::EnableExceptionHandler() {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    // A second pass would save OnFatalSignal as its own previous action, and restoring that would
    // bring the signal back here again and again.
    if (state.handlersInstalled) return;
    // Comes before the handlers are installed, so no crash can reach them with the unwinder still
    // unloaded.
    CrashReportWriter::PrepareBacktrace();
    InstallAltStack();
    struct sigaction action{};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO supplies the si_code that OnFatalSignal uses to decide on raising again;
    // SA_ONSTACK makes it run on the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
        ::sigaction(kFatalSignals[i].number, &action, &g_previousActions[i]);
    }
    g_previousTerminate.store(std::set_terminate(OnTerminate));
    state.handlersInstalled = true;
}

// Undoes both Init and EnableExceptionHandler. The earlier handlers go back before the alternate
// stack is removed, so ours are no longer installed when it goes.
void CrashReporter::ResetForTests() {
    ReporterState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.listenerId != 0) Log::RemoveListener(std::exchange(state.listenerId, 0));
    if (state.handlersInstalled) {
        for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
            ::sigaction(kFatalSignals[i].number, &g_previousActions[i], nullptr);
        }
        std::set_terminate(g_previousTerminate.exchange(nullptr));
        RemoveAltStack();
        state.handlersInstalled = false;
    }
    CrashReportWriter::Unpublish();
    CrashReportWriter::ClearKeptLines();
    state.plugins.clear();
    state.userId.clear();
    state.deviceId.clear();
    state.appId.clear();
    state.appKey.clear();
    state.folder.clear();
    state.started = false;
    g_autoReportLevel.store(LogLevel::Error);
    // Without this a process that had already claimed a report could not write another.
    g_reportClaimed.store(false);
}

}  // namespace Engine
