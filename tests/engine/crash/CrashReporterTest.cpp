/*
 * Starts a separate program that crashes on purpose and checks the report file it leaves behind;
 * key masking and refused starts are checked within this process. RunChild spawns the program and
 * waits for it under a time limit, small helpers read and cut up the text, and the expected lines
 * come from constants in the child's header. The reporter's state is static, so teardown resets it
 * before the fixture's own teardown.
 */
#include "engine/crash/CrashReporter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/LogCapture.h"
#include "tests/engine/crash/helper/CrashingChild.h"
#include "tests/support/EngineFixture.h"

extern char** environ;

namespace {

namespace child = Engine::Testing::CrashingChild;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own handler ends a faulting child with an exit code instead of the signal.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr auto kChildTimeLimit = std::chrono::seconds(60);

// Reads in binary mode so that searches see the bytes exactly as they were written.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<fs::path> FilesUnder(const fs::path& folder) {
    std::vector<fs::path> files;
    // The directory iterator throws on a missing folder. Returning an empty list lets a child that
    // wrote nothing show up as a wrong report count.
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

struct ChildResult {
    // A raw wait status, to be read with WIFEXITED, WIFSIGNALED and their companions, not an exit
    // code.
    int status = 0;
    // Stays false when the child could not be started as well as when it had to be killed.
    bool finished = false;
};

// Runs the crashing child with its output in stderrPath; kills it when it outlives the time limit.
ChildResult RunChild(const fs::path& dataFolder, const std::string& mode, const fs::path& stderrPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's error output goes to a file inside the test folder, so the later search for the
    // key covers it too.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = VELTO_CRASHING_CHILD;
    std::string folder = dataFolder.string();
    // posix_spawn takes mutable pointers and a closing null, though it does not change the
    // strings. program and folder are named variables so that their buffers outlive the call.
    std::vector<char*> argv = {program.data(), folder.data(), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildResult result;
    if (spawned != 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG makes waitpid return 0 while the child still runs, which lets the loop check the
        // deadline every 10 ms.
        if (::waitpid(pid, &result.status, WNOHANG) == pid) {
            result.finished = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &result.status, 0);
    // The blocking wait above has reaped the killed child, so no zombie stays behind; finished
    // remains false.
    return result;
}

// The kept-lines section a report of the child must hold: the last lines from error level up.
std::vector<std::string> ExpectedKeptLines() {
    std::vector<std::string> all;
    for (std::size_t i = 0; i < child::kErrorLineCount; ++i) {
        all.push_back("[Error] " + std::string(child::kErrorLinePrefix) + std::to_string(i));
    }
    // This line carries the key in the child, so the report must show the mask in its place.
    all.push_back("[Error] " + std::string(child::kKeyLinePrefix) + std::string(Engine::CrashReporter::kKeyMask));
    all.push_back("[Exception] " + std::string(child::kExceptionLine));
    // Keeps the last 20: the key line, the exception line and the 18 error lines before them.
    // kErrorLineCount must be at least 18, or the range would begin before the vector does.
    return {all.end() - 20, all.end()};
}

// Returns the lines strictly between two marker lines. A missing first marker gives an empty
// result, and a missing second one lets the section run to the end.
std::vector<std::string> Section(const std::vector<std::string>& lines, const std::string& from, const std::string& to) {
    auto begin = std::find(lines.begin(), lines.end(), from);
    if (begin == lines.end()) return {};
    auto end = std::find(begin + 1, lines.end(), to);
    return {begin + 1, end};
}

class CrashReporterTest : public Engine::Testing::EngineFixture {
protected:
    void TearDown() override {
        Engine::CrashReporter::ResetForTests();
        EngineFixture::TearDown();
    }
};

struct CrashCase {
    const char* name;
    const char* mode;
    int signal;
    std::string reason;
};

TEST_F(CrashReporterTest, ChildThatCrashesLeavesOneReportWithoutTheKey) {
    const std::vector<CrashCase> cases = {
        {"fault on a protected page", "fault", SIGSEGV, "reason: fatal signal SIGSEGV"},
        {"abort", "abort", SIGABRT, "reason: fatal signal SIGABRT"},
        {"uncaught exception", "throw", SIGABRT,
         "reason: uncaught exception: " + std::string(child::kThrownPrefix) + std::string(Engine::CrashReporter::kKeyMask)},
    };
    const std::regex timeLine(R"(time: (\d{4})-(0[1-9]|1[0-2])-(0[1-9]|[12]\d|3[01]) ([01]\d|2[0-3]):[0-5]\d:[0-5]\d UTC)");
    const std::time_t now = std::time(nullptr);
    const int thisYear = std::gmtime(&now)->tm_year + 1900;

    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = TestFolder() / c.mode;
        const fs::path stderrPath = TestFolder() / (std::string(c.mode) + ".stderr");
        fs::create_directories(folder);
        const ChildResult result = RunChild(folder, c.mode, stderrPath);
        ASSERT_TRUE(result.finished) << "the child hung";
        // A normal exit with code 0 would mean that the child did not crash; this is required in
        // sanitized builds too.
        ASSERT_FALSE(WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0);
        // In sanitized builds only the protected-page case skips the signal check; both SIGABRT
        // cases keep it.
        if (!kSanitized || c.signal == SIGABRT) {
            ASSERT_TRUE(WIFSIGNALED(result.status)) << "status " << result.status;
            EXPECT_EQ(WTERMSIG(result.status), c.signal);
        }

        const std::vector<fs::path> reports = FilesUnder(folder / Engine::CrashReporter::kReportFolderName);
        // Stops the test on a wrong count, because reports[0] is read next and would not exist in
        // an empty list.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_TRUE(std::regex_match(reports[0].filename().string(), std::regex(R"(crash_\d{8}_\d{6}_\d+\.txt)")))
            << reports[0];
        const std::vector<std::string> lines = Lines(ReadFile(reports[0]));
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], "crash report");
        std::smatch time;
        ASSERT_TRUE(std::regex_match(lines[1], time, timeLine)) << lines[1];
        // The current year was read before the children ran, so the tolerance of 1 covers a run
        // across New Year.
        EXPECT_NEAR(std::stoi(time[1].str()), thisYear, 1);
        EXPECT_EQ(lines[2], "app id: " + std::string(child::kAppId));
        EXPECT_EQ(lines[3], "user id: " + std::string(child::kUserId));
        EXPECT_EQ(lines[4], "device id: " + std::string(child::kDeviceId));
        EXPECT_EQ(lines[5], c.reason);
        EXPECT_EQ(Section(lines, "recent lines:", "backtrace:"), ExpectedKeptLines());
        const std::vector<std::string> frames = Section(lines, "backtrace:", "");
        ASSERT_GE(frames.size(), 3u);
        // A mangled name, in which 11 is the length of WriteReport. Renaming the class or the
        // method means changing this text.
        EXPECT_NE(ReadFile(reports[0]).find("CrashReportWriter11WriteReport"), std::string::npos)
            << "the backtrace names the writer's own frame";

        // Searches the whole test folder, so the reports and error output of the earlier cases are
        // searched again with those of this one.
        for (const fs::path& file : FilesUnder(TestFolder())) {
            EXPECT_EQ(ReadFile(file).find(child::kAppKey), std::string::npos) << file;
        }
    }
}

TEST_F(CrashReporterTest, TheKeyIsMaskedInEveryLogLineOnceSeen) {
    Engine::Application::SetDataFolder(TestFolder() / "masked");
    Engine::LogCapture capture;
    Engine::CrashReporter::Init("app", "KEY-0123456789");
    Engine::Log::Info("service echoed KEY-0123456789");
    // Looks only at the newest line, so anything logged during Init does not matter.
    EXPECT_EQ(capture.Texts().back(), "service echoed ***");
}

struct RefusedStart {
    const char* name;
    std::string appId;
    std::string appKey;
    bool folderIsAFile;
    // Asks for a successful start before the refused one, whose state must then survive the
    // refusal.
    bool startedBefore;
};

TEST_F(CrashReporterTest, RefusedStartLeavesTheEarlierState) {
    const std::vector<RefusedStart> cases = {
        {"empty app id", "", "key", false, false},
        {"empty app key", "app", "", false, false},
        {"data folder is a file", "app", "key", true, false},
        {"empty app key after a start", "app", "", false, true},
        {"data folder is a file after a start", "app", "key", true, true},
    };
    for (const RefusedStart& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left the reporter started, which would spoil the check of
        // IsStarted below.
        Engine::CrashReporter::ResetForTests();
        const fs::path good = TestFolder() / c.name / "good";
        Engine::Application::SetDataFolder(good);
        if (c.startedBefore) Engine::CrashReporter::Init("first-app", "first-key");

        const fs::path blocker = TestFolder() / c.name / "blocker";
        if (c.folderIsAFile) {
            // Opening a file does not create its folders, and without an earlier start nothing
            // here has created this one.
            fs::create_directories(blocker.parent_path());
            std::ofstream(blocker) << "not a folder";
            // Switched only after the first start, which needs the good folder to succeed.
            Engine::Application::SetDataFolder(blocker);
        }
        EXPECT_ANY_THROW(Engine::CrashReporter::Init(c.appId, c.appKey));
        EXPECT_EQ(Engine::CrashReporter::IsStarted(), c.startedBefore);
        // After an earlier start the report folder must still lie under good, even when the data
        // folder now points at blocker.
        EXPECT_EQ(Engine::CrashReporter::ReportFolder(),
                  c.startedBefore ? good / Engine::CrashReporter::kReportFolderName : fs::path());
    }
}

}  // namespace
