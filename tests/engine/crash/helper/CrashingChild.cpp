// Starts the crash reporter, logs the agreed lines and crashes as its second argument says.
#include "tests/engine/crash/helper/CrashingChild.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/crash/CrashReporter.h"

namespace child = Engine::Testing::CrashingChild;

namespace {

// The page is mapped with PROT_NONE, so the write raises a genuine memory fault instead of
// simulating one. volatile keeps the compiler from dropping a store whose result is not used. A
// failed mapping exits with 3, which keeps a setup problem apart from a crash and from main's own
// codes 2 and 4.
void WriteToProtectedPage() {
    void* page = ::mmap(nullptr, static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::exit(3);
    *static_cast<volatile int*>(page) = 1;
}

// Nothing in main catches this, so it ends in std::terminate. The message carries the app key on
// purpose, giving the exception text a key just as the logged key line has one.
[[noreturn]] void ThrowUncaught() { throw std::runtime_error(std::string(child::kThrownPrefix) + std::string(child::kAppKey)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[2];
    Engine::Log::SetConsoleEnabled(false);
    Engine::Application::SetDataFolder(argv[1]);

    Engine::CrashReporter::SetAutoReportLevel(Engine::LogLevel::Error);
    Engine::CrashReporter::SetUserId(child::kUserId);
    Engine::CrashReporter::SetDeviceId(child::kDeviceId);
    Engine::CrashReporter::Init(child::kAppId, child::kAppKey);
    Engine::CrashReporter::EnableExceptionHandler();

    for (std::size_t i = 0; i < child::kErrorLineCount; ++i) {
        Engine::Log::Error(std::string(child::kErrorLinePrefix) + std::to_string(i));
    }
    Engine::Log::Info(child::kInfoLine);
    Engine::Log::Error(std::string(child::kKeyLinePrefix) + std::string(child::kAppKey));
    Engine::Log::Exception(child::kExceptionLine);

    if (mode == "fault") WriteToProtectedPage();
    if (mode == "abort") std::abort();
    if (mode == "throw") ThrowUncaught();
    return 4;  // no crash happened: the test sees a normal exit
}
