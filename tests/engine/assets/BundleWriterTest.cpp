/*
 * Exercises the background writer that moves received bytes from a bounded queue into cache files.
 * A test opens a cache file, hands it to the writer as a stream, pushes bytes, and then commits,
 * aborts or detaches the stream. Holding the writer freezes its queue, which makes full and
 * undrained states repeatable instead of a matter of timing. The cache folder's listing then tells
 * whether a finished bundle, a temporary file or nothing was left behind.
 */
#include "engine/assets/BundleWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace Engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four chunks of 16 KiB fill the 64 KiB queue exactly, so a held writer takes four and refuses the
// fifth.
constexpr std::size_t kCap = 64 * 1024;
constexpr std::size_t kChunk = 16 * 1024;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The i / 251 term keeps 256-byte blocks from being identical: byte 0 is 0, while byte 256 is
    // 1792 + 1 = 1793, stored as 1. Misplaced or repeated blocks therefore change the hash.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

class BundleWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velto-writer-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        cache_ = std::make_unique<AssetCache>(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Describes the complete body. Tests may push something else against it, which is how a size
    // or hash mismatch is produced.
    CatalogBundle Bundle(const std::vector<std::uint8_t>& bytes) const {
        return CatalogBundle{.name = "test.bundle", .size = bytes.size(), .sha256 = Sha256::HexOf(bytes)};
    }
    // Ownership of the open cache file passes to the writer's stream. EXPECT_TRUE does not stop
    // the test, so a failed BeginWrite is reported and the call below still runs.
    std::shared_ptr<BundleWriter::Stream> Open(BundleWriter& writer, const CatalogBundle& bundle) {
        std::string error;
        auto file = cache_->BeginWrite(bundle, error);
        EXPECT_TRUE(file) << error;
        return writer.Open(std::move(file));
    }
    /// Pushes in chunks, waiting (bounded) whenever the queue is full.
    static void PushAll(BundleWriter& writer, BundleWriter::Stream& stream, std::span<const std::uint8_t> bytes) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
            const auto piece = bytes.first(std::min(kChunk, bytes.size()));
            // A refused push leaves the span as it was, so the same piece is offered again after
            // the pause and the byte order is kept.
            if (writer.Push(stream, piece)) {
                bytes = bytes.subspan(piece.size());
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        ASSERT_TRUE(bytes.empty());
    }
    // Waits for the writer to finish the stream, whether it succeeded or failed; callers check
    // Ok() separately. False means that time ran out.
    static bool WaitDone(const BundleWriter::Stream& stream) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!stream.IsDone()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        std::error_code code;
        for (const auto& entry : fs::directory_iterator(dir_ / AssetCache::kBundleFolder, code)) {
            files.push_back(entry.path().filename().string());
        }
        return files;
    }

    fs::path dir_;
    std::unique_ptr<AssetCache> cache_;
};

TEST_F(BundleWriterTest, CommitStoresOnlyABodyOfTheRightSizeAndHash) {
    const std::vector<std::uint8_t> body = Pattern(300 * 1024 + 5);
    std::vector<std::uint8_t> flipped = body;
    // One flipped bit keeps the size right, so only the hash can tell this body from the intact
    // one.
    flipped[flipped.size() - 1] ^= 0x01;
    const std::vector<std::uint8_t> shorter(body.begin(), body.end() - 5);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& sent;
        std::string error;
    };
    const Case cases[] = {
        {"intact", body, ""},
        {"last byte changed", flipped, "Bundle test.bundle failed its integrity check (SHA-256 mismatch)"},
        {"cut short", shorter, "Bundle test.bundle is incomplete (307200 of 307205 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, so the listing at the end shows this case alone.
        fs::remove_all(dir_);
        BundleWriter writer(kCap, nullptr);
        const CatalogBundle bundle = Bundle(body);
        auto stream = Open(writer, bundle);
        PushAll(writer, *stream, c.sent);
        writer.Commit(*stream);
        ASSERT_TRUE(WaitDone(*stream));
        EXPECT_EQ(stream->Ok(), c.error.empty());
        EXPECT_EQ(stream->Error(), c.error);
        if (c.error.empty()) {
            // A committed bundle is stored under its hash, and the exact comparison also proves
            // that no temporary file remains.
            ASSERT_EQ(Files(), std::vector<std::string>{bundle.sha256});
            std::ifstream file(cache_->PathOf(bundle), std::ios::binary);
            EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {}), body);
        } else {
            EXPECT_TRUE(Files().empty()) << Files().front();
        }
    }
}

TEST_F(BundleWriterTest, AbortLeavesNothingWhetherTheBytesWaitOrWereWritten) {
    const std::vector<std::uint8_t> body = Pattern(256 * 1024);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "queued, writer held" : "partly written");
        BundleWriter writer(kCap, nullptr);
        writer.SetHeld(held);
        auto stream = Open(writer, Bundle(body));
        const auto half = std::span(body).first(body.size() / 2);
        if (held) {
            // Pushes the same first chunk until the queue is full. The content does not matter,
            // since the stream is aborted and never hashed against the body.
            while (writer.Push(*stream, half.first(kChunk))) {
            }
        } else {
            PushAll(writer, *stream, half);
        }
        ASSERT_FALSE(Files().empty());  // the temporary file
        writer.Abort(*stream);
        // Checked with no wait in between, so Abort must have removed the file by the time it
        // returns, even with the writer held.
        EXPECT_TRUE(Files().empty()) << Files().front();
        EXPECT_EQ(writer.QueuedBytes(), 0u);
        EXPECT_FALSE(stream->IsDone());
        writer.SetHeld(false);
    }
}

TEST_F(BundleWriterTest, DetachHandsBackTheBytesQueuedSoFarWrittenAndTheRestCompletesTheBundle) {
    const std::vector<std::uint8_t> body = Pattern(200 * 1024 + 3);
    const auto half = std::span(body).first(body.size() / 2);
    struct Case {
        const char* name;
        bool held;
        // Bytes the detached file should already contain: half of 204803 rounds down to 102401
        // when the thread may write, and 0 when it is held.
        std::uint64_t kept;
    };
    const Case cases[] = {
        {"queued bytes are written first", false, half.size()},
        {"a held thread's queue is dropped", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        // The larger bound lets the whole half go in as one push; at 102401 bytes it would exceed
        // kCap.
        BundleWriter writer(4 * half.size(), nullptr);
        writer.SetHeld(c.held);
        auto stream = Open(writer, Bundle(body));
        ASSERT_TRUE(writer.Push(*stream, half));  // fits the queue: nothing written yet when held
        std::unique_ptr<AssetCache::Writer> kept = writer.Detach(*stream);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->Written(), c.kept);
        EXPECT_EQ(writer.QueuedBytes(), 0u);
        // Resumes exactly where the file stopped: the last 102402 bytes in the first case, the
        // entire body in the second. Any gap or overlap would fail the commit.
        ASSERT_TRUE(kept->Write(std::span(body).subspan(c.kept)));
        std::string error;
        EXPECT_TRUE(kept->Commit(error)) << error;
        EXPECT_EQ(Files(), std::vector<std::string>{Bundle(body).sha256});
        writer.SetHeld(false);
    }
}

TEST_F(BundleWriterTest, AFullQueueRefusesUntilTheThreadDrainsItAndSaysSo) {
    // Atomic because the callback may run on the writer's thread, and declared before the writer
    // so that it outlives it.
    std::atomic<int> drained{0};
    BundleWriter writer(kCap, [&] { ++drained; });
    writer.SetHeld(true);
    const std::vector<std::uint8_t> body = Pattern(8 * kChunk);
    auto stream = Open(writer, Bundle(body));
    const auto bytes = std::span(body);
    std::size_t pushed = 0;
    while (writer.Push(*stream, bytes.subspan(pushed, kChunk))) pushed += kChunk;
    EXPECT_EQ(pushed, kCap);
    EXPECT_EQ(writer.QueuedBytes(), kCap);
    // Even a single byte is refused once the queue stands at its bound.
    EXPECT_FALSE(writer.Push(*stream, bytes.subspan(pushed, 1)));
    EXPECT_EQ(drained.load(), 0);

    writer.SetHeld(false);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (drained.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Two pushes were refused, the one that ended the loop and the single byte, yet the callback
    // has run just once.
    EXPECT_EQ(drained.load(), 1);
    PushAll(writer, *stream, bytes.subspan(pushed));
    writer.Commit(*stream);
    ASSERT_TRUE(WaitDone(*stream));
    EXPECT_TRUE(stream->Ok()) << stream->Error();
    // The peak equals the bound, so the second half of the body never pushed the queue past it.
    EXPECT_EQ(writer.PeakQueuedBytes(), kCap);
}

TEST_F(BundleWriterTest, AnEmptyQueueTakesAPieceLargerThanTheBound) {
    BundleWriter writer(kCap, nullptr);
    writer.SetHeld(true);
    const std::vector<std::uint8_t> body = Pattern(3 * kCap);
    auto stream = Open(writer, Bundle(body));
    // 192 KiB goes into a 64 KiB queue because nothing else is waiting. Without this exception a
    // piece larger than the bound could never be accepted, however long the caller retried.
    EXPECT_TRUE(writer.Push(*stream, body));
    EXPECT_FALSE(writer.Push(*stream, std::span(body).first(1)));
    writer.SetHeld(false);
    writer.Commit(*stream);
    ASSERT_TRUE(WaitDone(*stream));
    EXPECT_TRUE(stream->Ok()) << stream->Error();
}

}  // namespace
}  // namespace Engine
