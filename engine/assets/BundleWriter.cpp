#include "engine/assets/BundleWriter.h"

#include <algorithm>
#include <cstring>

#include <pthread.h>

namespace Engine {

// Hand-over: the main thread copies received bytes into queue items under mutex_ (Push) and
// queues a commit after the last one; the writer thread takes items in order, writes and hashes
// them with the lock released, and publishes a stream's outcome through its done_ flag. Abort
// waits until the thread is off the stream, so that the main thread alone removes its file.

BundleWriter::BundleWriter(std::size_t maxQueuedBytes, std::function<void()> onDrained,
                           std::function<void()> onCommitted)
    : maxQueuedBytes_(std::max<std::size_t>(1, maxQueuedBytes)),
      onDrained_(std::move(onDrained)),
      onCommitted_(std::move(onCommitted)) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), kThreadName);
        Run();
    });
}

BundleWriter::~BundleWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Items still queued drop their streams; a stream's cache writer removes its temporary file.
}

std::shared_ptr<BundleWriter::Stream> BundleWriter::Open(std::unique_ptr<AssetCache::Writer> writer) {
    return std::make_shared<Stream>(std::move(writer));
}

std::vector<std::uint8_t> BundleWriter::TakeBuffer() {
    if (spare_.empty()) {
        std::vector<std::uint8_t> buffer;
        buffer.reserve(kBufferBytes);
        return buffer;
    }
    std::vector<std::uint8_t> buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
}

bool BundleWriter::Push(Stream& stream, std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex_);
        if (queuedBytes_ > 0 && queuedBytes_ + bytes.size() > maxQueuedBytes_) {
            refused_ = true;
            return false;
        }
        queuedBytes_ += bytes.size();
        peakQueuedBytes_ = std::max(peakQueuedBytes_, queuedBytes_);
        while (!bytes.empty()) {
            if (queue_.empty() || queue_.back().stream.get() != &stream || queue_.back().commit ||
                queue_.back().bytes.size() >= kBufferBytes) {
                queue_.push_back(Item{stream.shared_from_this(), TakeBuffer(), false});
            }
            std::vector<std::uint8_t>& buffer = queue_.back().bytes;
            const std::size_t count = std::min(bytes.size(), kBufferBytes - std::min(kBufferBytes, buffer.size()));
            buffer.insert(buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
            bytes = bytes.subspan(count);
        }
    }
    wake_.notify_one();
    return true;
}

void BundleWriter::Commit(Stream& stream) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Item{stream.shared_from_this(), {}, true});
    }
    wake_.notify_one();
}

void BundleWriter::Stop(Stream& stream) {
    std::unique_lock lock(mutex_);
    stream.aborted_.store(true);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->stream.get() != &stream) {
            ++it;
            continue;
        }
        queuedBytes_ -= it->bytes.size();
        it = queue_.erase(it);
    }
    idle_.wait(lock, [&] { return current_ != &stream; });
}

void BundleWriter::Abort(Stream& stream) {
    Stop(stream);
    // Committed already: a verified entry stays, as it would have without the cancel.
    if (!stream.IsDone() && stream.writer_) stream.writer_->Abort();
}

std::unique_ptr<AssetCache::Writer> BundleWriter::Detach(Stream& stream) {
    {
        // The bytes queued already are written first: a short wait, since the queue is bounded.
        // A held thread (a test's) writes nothing, so they are dropped then.
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] {
            return held_ || (current_ != &stream && std::none_of(queue_.begin(), queue_.end(), [&](const Item& item) {
                                 return item.stream.get() == &stream;
                             }));
        });
    }
    Stop(stream);
    if (stream.IsDone() || !stream.writer_) return nullptr;
    if (!stream.Healthy()) {
        stream.writer_->Abort();
        return nullptr;
    }
    return std::move(stream.writer_);
}

std::size_t BundleWriter::QueuedBytes() const {
    std::lock_guard lock(mutex_);
    return queuedBytes_;
}

std::size_t BundleWriter::PeakQueuedBytes() const {
    std::lock_guard lock(mutex_);
    return peakQueuedBytes_;
}

void BundleWriter::SetHeld(bool held) {
    {
        std::lock_guard lock(mutex_);
        if (held_ == held) return;  // asked every frame: waking the thread for nothing costs a switch
        held_ = held;
    }
    wake_.notify_all();
}

void BundleWriter::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || (!held_ && !queue_.empty()); });
        if (stopping_) return;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        current_ = item.stream.get();
        lock.unlock();
        Process(item);
        lock.lock();
        current_ = nullptr;
        queuedBytes_ -= item.bytes.size();
        if (item.bytes.capacity() >= kBufferBytes && spare_.size() * kBufferBytes < maxQueuedBytes_) {
            item.bytes.clear();
            spare_.push_back(std::move(item.bytes));
        }
        idle_.notify_all();
        if (refused_ && queuedBytes_ <= maxQueuedBytes_ / 2) {
            refused_ = false;
            lock.unlock();
            if (onDrained_) onDrained_();
            lock.lock();
        }
    }
}

void BundleWriter::Process(Item& item) {
    Stream& stream = *item.stream;
    if (stream.aborted_.load()) return;
    if (item.commit) {
        stream.ok_ = stream.writer_->Commit(stream.error_);
        stream.done_.store(true, std::memory_order_release);
        if (onCommitted_) onCommitted_();
        return;
    }
    if (stream.Healthy() && !stream.writer_->Write(item.bytes)) stream.failed_.store(true);
}

}  // namespace Engine
