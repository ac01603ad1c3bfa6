#pragma once
// Writes and hashes downloaded bundle bytes on one thread of its own, for every download at once,
// so that the main thread only copies the received bytes into a bounded queue and later sees the
// outcome. When the queue is full Push refuses (the download pauses); once the thread has drained
// it to half, it calls onDrained (from its own thread) so that the paused downloads resume. It
// calls onCommitted (from its own thread too) each time a stream's outcome is ready.
//
//     BundleWriter writer(16 << 20, [] { WebRequestPump::Main().Wake(); }, [] { FrameLoop::RequestEarlyFrame(); });
//     auto stream = writer.Open(cache.BeginWrite(bundle, error));
//     if (!writer.Push(*stream, bytes)) pause();   // main thread, as the body arrives
//     writer.Commit(*stream);                       // after the last byte: size, SHA-256, rename
//     if (stream->IsDone()) use(stream->Ok(), stream->Error());
//     writer.Abort(*stream);                        // or: nothing of it is left on return
//     auto kept = writer.Detach(*stream);           // or: its bytes written so far, to go on from
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/AssetCache.h"

namespace Engine {

class BundleWriter {
public:
    /// Bytes copied into one queued buffer at most.
    static constexpr std::size_t kBufferBytes = 1 << 20;
    /// The thread's name, as process tools show it.
    static constexpr const char* kThreadName = "bundle-writer";

    /// One bundle on its way into the cache. The outcome is written by the writer thread and read
    /// by the main thread once IsDone.
    class Stream : public std::enable_shared_from_this<Stream> {
    public:
        explicit Stream(std::unique_ptr<AssetCache::Writer> writer) : writer_(std::move(writer)) {}
        bool IsDone() const { return done_.load(std::memory_order_acquire); }
        /// Only once IsDone.
        bool Ok() const { return ok_; }
        const std::string& Error() const { return error_; }
        /// False once a write failed: the rest of the body is not wanted.
        bool Healthy() const { return !failed_.load(std::memory_order_relaxed); }

    private:
        friend class BundleWriter;
        // The writer thread alone uses writer_ while the stream has queued items; Abort takes it
        // back on the main thread once the thread is off the stream.
        std::unique_ptr<AssetCache::Writer> writer_;
        std::atomic<bool> done_{false};
        std::atomic<bool> failed_{false};
        std::atomic<bool> aborted_{false};
        bool ok_ = false;      // written before done_ is set
        std::string error_;    // written before done_ is set
    };

    BundleWriter(std::size_t maxQueuedBytes, std::function<void()> onDrained,
                 std::function<void()> onCommitted = nullptr);
    /// Aborts every stream still open and joins the thread.
    ~BundleWriter();
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    std::shared_ptr<Stream> Open(std::unique_ptr<AssetCache::Writer> writer);
    /// Copies the bytes into the queue; false (nothing taken) when they do not fit now. An empty
    /// queue takes any amount, so that a download always moves on.
    bool Push(Stream& stream, std::span<const std::uint8_t> bytes);
    /// Verifies and stores the stream once its queued bytes are written.
    void Commit(Stream& stream);
    /// Drops the stream's queued bytes and removes its temporary file before returning.
    void Abort(Stream& stream);
    /// Writes the stream's queued bytes (drops them while held) and hands back its cache writer,
    /// holding the bytes written and hashed so far, so that a later download goes on from there;
    /// none (and nothing left in the cache) when a write failed or the stream was committed.
    std::unique_ptr<AssetCache::Writer> Detach(Stream& stream);

    std::size_t QueuedBytes() const;
    /// The most bytes ever queued at once (tests).
    std::size_t PeakQueuedBytes() const;
    /// Test hook: while held, the thread writes nothing, so the queue fills up.
    void SetHeld(bool held);

private:
    struct Item {
        std::shared_ptr<Stream> stream;
        std::vector<std::uint8_t> bytes;
        bool commit = false;
    };

    void Run();
    void Process(Item& item);
    /// Drops the stream's queued items and waits until the thread is off it.
    void Stop(Stream& stream);
    std::vector<std::uint8_t> TakeBuffer();

    const std::size_t maxQueuedBytes_;
    std::function<void()> onDrained_;
    std::function<void()> onCommitted_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Item> queue_;
    std::vector<std::vector<std::uint8_t>> spare_;
    const Stream* current_ = nullptr;
    std::size_t queuedBytes_ = 0;
    std::size_t peakQueuedBytes_ = 0;
    bool refused_ = false;
    bool held_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace Engine
