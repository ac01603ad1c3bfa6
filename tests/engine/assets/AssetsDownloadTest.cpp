// Downloads through the cache writer's thread: bounded queue, pause and resume across frames,
// refusal and cancel leaving nothing in the cache.
#include <gtest/gtest.h>

#include <fstream>

#include "AssetsTestFixture.h"
#include "engine/assets/Assets.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/FrameLoop.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// 65536 bytes, far below the size of big.bundle, so a writer that stands still soon fills the
// queue.
constexpr std::size_t kQueueBound = 64 * 1024;
constexpr int kHeldFrames = 30;

class AssetsDownloadTest : public Testing::AssetsTestFixture {
protected:
    void SetUp() override {
        AssetsTestFixture::SetUp();
        Publish(Testing::SampleContent());
    }
    // Reads the bundle as the server offers it, for a byte-by-byte comparison with the cached
    // copy.
    std::vector<std::uint8_t> Published(const std::string& bundle) const {
        std::ifstream file(content_ / bundle, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
    }
};

// Counts this process's threads that carry the given name.
int ThreadsNamed(const std::string& name) {
    int count = 0;
    // Linux lists one directory per thread here, and its comm file holds the thread's name. The
    // kernel keeps at most 15 characters, so a longer name would not match.
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    return count;
}

TEST_F(AssetsDownloadTest, TheWriterThreadRunsOnlyWhileDownloadsAreInFlight) {
    ConfigureRemote();
    auto download = Assets::DownloadDependenciesAsync("client");
    // Waits for the first bytes, because by then the transfer is running and the writer must have
    // been started.
    ASSERT_TRUE(StepUntil([] { return Assets::ReceivedBytes() > 0; }));
    EXPECT_EQ(ThreadsNamed(BundleWriter::kThreadName), 1);
    ASSERT_TRUE(StepUntilDone(download));
    ASSERT_TRUE(download.Succeeded()) << download.Error();
    // One more frame runs after completion before the thread is expected to be gone.
    FrameLoop::Step(1.0f / 60.0f);
    EXPECT_EQ(ThreadsNamed(BundleWriter::kThreadName), 0) << "an idle process keeps no writer thread";
    EXPECT_GT(Assets::PeakQueuedDownloadBytes(), 0u) << "the peak outlives the writer";
    Assets::Release(download);
}

TEST_F(AssetsDownloadTest, AHeldWriterPausesTheDownloadAndItResumesWithTheSameBytes) {
    ConfigureRemoteWithQueueBound(kQueueBound);
    // Set before the download starts, so that nothing drains from the queue while the frames below
    // run.
    Assets::TestControls().SetHoldCacheWrites(true);
    auto download = Assets::DownloadDependenciesAsync("client");
    ASSERT_TRUE(StepUntil([] { return Assets::ReceivedBytes() > 0; }));
    for (int frame = 0; frame < kHeldFrames; ++frame) FrameLoop::Step(1.0f / 60.0f);
    // Without the pause the whole 3 MB would have come in by now.
    EXPECT_FALSE(download.IsDone());
    // The limit is the queue bound plus one receive buffer, so a buffer that arrives as the queue
    // fills up is allowed for.
    EXPECT_LE(Assets::ReceivedBytes(), kQueueBound + WebRequest::kReceiveBufferBytes);
    // Guards the check above: with a bundle smaller than the limit it would pass even if nothing
    // had paused.
    EXPECT_TRUE(fs::file_size(content_ / "big.bundle") > kQueueBound + WebRequest::kReceiveBufferBytes);

    Assets::TestControls().SetHoldCacheWrites(false);
    ASSERT_TRUE(StepUntilDone(download));
    ASSERT_TRUE(download.Succeeded()) << download.Error();
    // The peak covers the resumed part too, so the bound must also hold while the writer catches
    // up.
    EXPECT_LE(Assets::PeakQueuedDownloadBytes(), kQueueBound + WebRequest::kReceiveBufferBytes);
    const CatalogBundle& big = *Assets::Catalog()->FindBundle("big.bundle");
    std::ifstream cached(cache_ / AssetCache::kBundleFolder / big.sha256, std::ios::binary);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(cached), {}) == Published("big.bundle"));
    Assets::Release(download);
}

TEST_F(AssetsDownloadTest, CancellingMidWayLeavesNothingInTheCache) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "bytes waiting for the writer" : "bytes partly written");
        fs::remove_all(cache_);
        ConfigureRemoteWithQueueBound(kQueueBound);
        // The second round slows the server down, so that the transfer is still running when it is
        // cancelled.
        server_->SetThrottle(held ? 0 : 512 * 1024);
        Assets::TestControls().SetHoldCacheWrites(held);
        auto download = Assets::DownloadDependenciesAsync("data/big");
        // With the writer held, any received byte will do. Otherwise it waits for more than 131072
        // bytes, twice the queue bound, so that writing is under way.
        const std::uint64_t enough = held ? 0 : 128 * 1024;
        ASSERT_TRUE(StepUntil([&] { return Assets::ReceivedBytes() > enough; }));
        ASSERT_FALSE(download.IsDone());
        Assets::Release(download);
        // No frame is stepped between the release and this check, so the clean-up must be finished
        // when Release returns.
        EXPECT_TRUE(CachedFiles().empty()) << CachedFiles().front();
        Assets::TestControls().SetHoldCacheWrites(false);
        // Frames run with the hold lifted, so that a late write of queued bytes would show up as a
        // file.
        for (int frame = 0; frame < 5; ++frame) FrameLoop::Step(1.0f / 60.0f);
        EXPECT_TRUE(CachedFiles().empty()) << CachedFiles().front();
    }
    server_->SetThrottle(0);
}

TEST_F(AssetsDownloadTest, AManyChunkBundleWhoseHashMismatchesIsRefusedAndLeavesNothing) {
    {
        std::fstream file(content_ / "big.bundle", std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(-1, std::ios::end);
        const char last = static_cast<char>(file.get());
        // Reading the byte moved the file position past it, so the position is set back before
        // writing.
        file.seekp(-1, std::ios::end);
        // XOR with a non-zero value changes whatever byte was there. The size stays the same and
        // the catalogue published in SetUp keeps the old hash, so the mismatch shows up once the
        // whole bundle has come in.
        file.put(static_cast<char>(last ^ 0x5a));
    }
    ConfigureRemoteWithQueueBound(kQueueBound);
    auto download = Assets::DownloadDependenciesAsync("client");
    ASSERT_TRUE(StepUntilDone(download));
    EXPECT_EQ(download.Error(),
              "Failed to download bundle big.bundle: Bundle big.bundle failed its integrity check (SHA-256 mismatch)");
    // The label also covers ui.bundle, which may have been cached properly, so the test looks for
    // parts and for the big bundle's entry instead of an empty folder.
    for (const std::string& file : CachedFiles()) EXPECT_EQ(file.find(".part"), std::string::npos) << file;
    const CatalogBundle& big = *Assets::Catalog()->FindBundle("big.bundle");
    EXPECT_FALSE(fs::exists(cache_ / AssetCache::kBundleFolder / big.sha256));
    Assets::Release(download);
}

}  // namespace
}  // namespace Engine
