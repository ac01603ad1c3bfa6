// A dedicated server stopped while its content download stalls, or while the bytes of a cut
// download wait for the retry: it leaves no temporary file in its content cache.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/client/AppOptions.h"
#include "apps/client/VeltoLauncher.h"
#include "engine/assets/AssetCache.h"
#include "tests/support/SpawnWithOutput.h"
#include "tools/content/ContentServer.h"

namespace VeltoApp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serves both as the polling limit and as the delay of the stalled download, so that download
// cannot finish while the test is still waiting for its temporary file.
constexpr auto kLimit = 60s;

using Engine::Testing::ReadTextFile;

// Counts temporary files directly inside folder, without descending into subfolders.
std::size_t PartsIn(const fs::path& folder) {
    std::size_t count = 0;
    std::error_code code;
    // With the error_code overload a folder that does not exist yet yields an empty range instead
    // of an exception, so polling may begin before the server has created its cache.
    for (const auto& entry : fs::directory_iterator(folder, code)) {
        count += entry.path().extension() == Engine::AssetCache::kPartSuffix;
    }
    return count;
}

// Polls until done() or the limit passes; returns done().
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class ContentCacheExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velto-cache-exit-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(folder_);
    }

    void StartServer(const std::string& contentUrl, const fs::path& cache, const fs::path& output) {
        const std::vector<std::string> environment = {
            "VELTO_DATA_DIR=" + (folder_ / "data").string(), "VELTO_CACHE_DIR=" + (folder_ / "home-cache").string(),
            "ForceCodeVersion=103501671", "ServiceEndpoint=http://127.0.0.1/velto-demo", "ServiceAppId=tormavel",
            "ServiceIsOnline=false"};
        pid_ = Engine::Testing::SpawnWithOutput({VELTO_SERVER_BINARY, "--content", contentUrl, "--cache", cache.string(),
                                                 "--listen", "127.0.0.1:0", "--seconds", "60"},
                                                environment, output);
        ASSERT_GT(pid_, 0);
    }

    std::optional<int> StopAndWait() {
        ::kill(pid_, SIGTERM);
        std::optional<int> code;
        EXPECT_TRUE(WaitUntil([&] {
            int status = 0;
            // WNOHANG makes waitpid return 0 while the server runs, and its pid just once, when it
            // is reaped.
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            // Death by a signal maps to 128 plus its number, so a server that SIGTERM (15) simply
            // killed gives 143.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }));
        // A reaped pid can be reused by another process, so it is forgotten before TearDown could
        // kill it.
        if (code) pid_ = -1;
        return code;
    }

    fs::path folder_;
    pid_t pid_ = -1;
};

TEST_F(ContentCacheExitTest, AServerStoppedDuringItsDownloadLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        Tools::ContentServer::Fault fault;
        /// Stop once this many bundle requests came: the second one is the retry, which the
        /// cut download's kept bytes wait for.
        std::size_t requests;
    };
    // The first case stops the server inside a response that is held back; the second cuts the
    // response after 65536 bytes and stops the server once it has asked again.
    const Case cases[] = {
        {"stalled download", {.pathContains = ".bundle", .delay = kLimit, .count = -1}, 1},
        {"cut download kept for the retry", {.pathContains = "code.bundle", .truncateAfterBytes = 64 * 1024, .count = -1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tools::ContentServer content(AppOptions::kDemoContentDir);
        content.Start();
        content.AddFault(c.fault);
        // A cache folder per case keeps a file left by the first from satisfying the wait of the
        // second.
        const fs::path cache = folder_ / c.name;
        const fs::path bundles = cache / Engine::AssetCache::kBundleFolder;
        const fs::path output = folder_ / (std::string(c.name) + ".out");
        StartServer(content.BaseUrl(), cache, output);
        const auto requests = [&] {
            std::size_t count = 0;
            for (const std::string& path : content.RequestedPaths()) count += path.find(c.fault.pathContains) != std::string::npos;
            return count;
        };
        // A temporary file must be seen before the stop; otherwise finding none afterwards would
        // prove nothing.
        ASSERT_TRUE(WaitUntil([&] { return requests() >= c.requests && PartsIn(bundles) > 0; })) << ReadTextFile(output);
        // A server that outlives the limit gives an empty optional, which equals no exit code and
        // fails here too.
        EXPECT_EQ(StopAndWait(), VeltoLauncher::kExitInterrupted);
        EXPECT_EQ(PartsIn(bundles), 0u) << ReadTextFile(output);
        content.Stop();
    }
}

}  // namespace
}  // namespace VeltoApp
