#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/assets/AssetSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/web/WebRequestPump.h"

namespace Engine::AssetsDetail {

namespace {

constexpr std::size_t kLocalCopyChunk = 1 << 20;
constexpr long kPartialContent = 206;
constexpr const char* kOtherRangeError = "the server answered with another range than asked for";

// A download holds one of the concurrent slots while its transfer runs, not while its last bytes
// are written: the next one starts meanwhile.
void FreeSlot(BundleDownload& download) {
    if (!download.holdsSlot) return;
    download.holdsSlot = false;
    --Sys().activeDownloads;
}

BundleWriter& Writer() {
    AssetSystem& sys = Sys();
    if (!sys.writer) {
        // Both run on the writer's thread: the pump then offers the paused transfers their bytes,
        // and a finished bundle is taken up by the next frame at once while loading.
        sys.writer = std::make_unique<BundleWriter>(
            sys.settings.maxQueuedDownloadBytes, [] { WebRequestPump::Main().Wake(); },
            [] { FrameLoop::RequestEarlyFrame(); });
    }
    sys.writer->SetHeld(sys.controls.HoldCacheWrites());
    return *sys.writer;
}

// "bytes <first>-<last>/<total>", digits only.
bool ParseContentRange(std::string_view text, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
    constexpr std::string_view kUnit = "bytes ";
    if (!text.starts_with(kUnit)) return false;
    text.remove_prefix(kUnit.size());
    auto number = [&text](std::uint64_t& value, char next) {
        auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || at == text.data()) return false;
        text.remove_prefix(static_cast<std::size_t>(at - text.data()));
        if (next == '\0') return text.empty();
        if (text.empty() || text.front() != next) return false;
        text.remove_prefix(1);
        return true;
    };
    return number(first, '-') && number(last, '/') && number(total, '\0');
}

// A partial answer goes on from the kept bytes only when it is the range asked for, of the bundle
// the catalogue describes.
bool GoesOnFromKeptBytes(const BundleDownload& download) {
    const std::optional<std::string> range = download.request->GetResponseHeader("Content-Range");
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    return range && ParseContentRange(*range, first, last, total) && first == download.resumeFrom &&
           first <= last && last < download.bundle.size && total == download.bundle.size;
}

// At the first piece of the body, or at the end of an empty one: a 206 goes on from the kept
// bytes, any other answer is the whole bundle again, written from its start.
bool OpenStream(BundleDownload& download) {
    if (download.resumeFrom > 0 && download.request->ResponseCode() == kPartialContent) {
        if (!GoesOnFromKeptBytes(download)) {
            download.refusal = kOtherRangeError;
            return false;
        }
    } else if (download.resumeFrom > 0) {
        download.resumeFrom = 0;
        download.received = 0;
        download.writer = Sys().cache->BeginWrite(download.bundle, download.refusal);
        if (!download.writer) return false;
    }
    download.stream = Writer().Open(std::move(download.writer));
    return true;
}

// Main thread, per piece of the body: only copies it into the writer's queue, or pauses the
// transfer while the queue is full.
WebRequest::SinkAnswer TakeBody(BundleDownload& download, std::span<const std::uint8_t> bytes) {
    if (!download.stream && !OpenStream(download)) return WebRequest::SinkAnswer::Refused;
    // Past the catalogue's size, or after a failed write, the rest of the body is not wanted.
    const bool wanted = download.received + bytes.size() <= download.bundle.size && download.stream->Healthy();
    if (wanted && !Sys().writer->Push(*download.stream, bytes)) return WebRequest::SinkAnswer::Paused;
    download.received += bytes.size();
    Sys().receivedBytes += bytes.size();
    return wanted ? WebRequest::SinkAnswer::Taken : WebRequest::SinkAnswer::Refused;
}

// A transfer that broke off (or a server that failed for now) leaves bytes worth going on from.
bool MayGoOnLater(const BundleDownload& download, const WebRequest& request) {
    if (!download.refusal.empty()) return false;
    return request.Result() == WebRequest::ResultKind::ConnectionError ||
           (request.Result() == WebRequest::ResultKind::ProtocolError && request.ResponseCode() >= 500);
}

// The bytes received so far stay, written, for the next download of the bundle.
void Keep(BundleDownload& download) {
    std::unique_ptr<AssetCache::Writer> writer = std::move(download.writer);
    if (download.stream) {
        writer = Sys().writer->Detach(*download.stream);
        download.stream.reset();
    }
    if (writer && writer->Written() > 0) Sys().kept[writer->Destination().string()] = std::move(writer);
}

std::unique_ptr<AssetCache::Writer> TakeKept(const CatalogBundle& bundle) {
    AssetSystem& sys = Sys();
    auto it = sys.kept.find(sys.cache->PathOf(bundle).string());
    if (it == sys.kept.end()) return nullptr;
    std::unique_ptr<AssetCache::Writer> writer = std::move(it->second);
    sys.kept.erase(it);
    // Kept for a bundle of another size, or complete: nothing to go on from (dropping removes it).
    if (writer->Bundle().size != bundle.size || writer->Written() >= bundle.size) return nullptr;
    return writer;
}

void TransferEnded(BundleDownload& download, WebRequest& request) {
    FreeSlot(download);
    if (request.Succeeded() && (download.stream || OpenStream(download))) {
        // Size, hash and rename happen on the writer's thread after the queued bytes.
        Sys().writer->Commit(*download.stream);
        download.committing = true;
        return;
    }
    std::string reason = !download.refusal.empty() ? download.refusal
                         : request.Result() == WebRequest::ResultKind::DataProcessingError
                             ? "the body does not match the catalogue's size"
                             : request.Error();
    if (MayGoOnLater(download, request)) Keep(download);
    FinishDownload(download, false, "Failed to download bundle " + download.bundle.name + ": " + reason);
}

void FinishCommitted(BundleDownload& download) {
    const BundleWriter::Stream& stream = *download.stream;
    FinishDownload(download, stream.Ok(),
                   stream.Ok() ? "" : "Failed to download bundle " + download.bundle.name + ": " + stream.Error());
}

}  // namespace

void FinishDownload(BundleDownload& download, bool ok, std::string error) {
    if (download.done) return;
    download.done = true;
    download.ok = ok;
    download.error = std::move(error);
    if (download.writer && !ok) download.writer->Abort();
    download.writer.reset();
    if (download.stream && !ok) Sys().writer->Abort(*download.stream);
    download.stream.reset();
    FreeSlot(download);
}

void CopyLocal(BundleDownload& download, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        FinishDownload(download, false, "Failed to download bundle " + download.bundle.name + ": cannot read " + path);
        return;
    }
    std::vector<char> chunk(kLocalCopyChunk);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto count = static_cast<std::size_t>(file.gcount());
        if (count == 0) break;
        if (!download.writer->Write(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), count))) break;
        download.received += count;
        Sys().receivedBytes += count;
    }
    std::string error;
    bool ok = download.writer->Commit(error);
    FinishDownload(download, ok, ok ? "" : "Failed to download bundle " + download.bundle.name + ": " + error);
}

void StartDownload(const std::shared_ptr<BundleDownload>& download) {
    AssetSystem& sys = Sys();
    download->holdsSlot = true;
    ++sys.activeDownloads;
    const std::string& name = download->bundle.name;
    if (sys.controls.TakeDownloadFailure()) {
        FinishDownload(*download, false,
                       "Failed to download bundle " + name + ": " + AssetTestControls::kInjectedDownloadFailure);
        return;
    }
    const bool remote = IsRemote(sys.settings.contentRoot);
    std::string error;
    download->writer = remote ? TakeKept(download->bundle) : nullptr;
    if (!download->writer) download->writer = sys.cache->BeginWrite(download->bundle, error);
    if (!download->writer) {
        FinishDownload(*download, false, "Failed to download bundle " + name + ": " + error);
        return;
    }
    download->request = MakeRequest(Join(sys.settings.contentRoot, name));
    if (!remote) {
        const std::string path = download->request->Url();
        download->request.reset();
        CopyLocal(*download, path);
        return;
    }
    download->resumeFrom = download->received = download->writer->Written();
    if (download->resumeFrom > 0) {
        download->request->SetRequestHeader("Range", "bytes=" + std::to_string(download->resumeFrom) + "-");
    }
    BundleDownload* raw = download.get();
    download->request->SetPausingBodySink([raw](std::span<const std::uint8_t> bytes) { return TakeBody(*raw, bytes); });
    download->request->Completed.Add([raw](WebRequest& request) { TransferEnded(*raw, request); }, nullptr);
    download->request->Send();
}

void PumpDownloadQueue() {
    AssetSystem& sys = Sys();
    if (sys.writer) sys.writer->SetHeld(sys.controls.HoldCacheWrites());
    for (auto& [name, download] : sys.downloads) {
        if (download->committing && !download->done && download->stream->IsDone()) FinishCommitted(*download);
    }
    const int limit = std::max(1, sys.settings.maxConcurrentDownloads);
    while (!sys.queue.empty() && sys.activeDownloads < limit) {
        std::shared_ptr<BundleDownload> next = sys.queue.front();
        sys.queue.pop_front();
        if (next->waiters > 0 && !next->done) StartDownload(next);
    }
    for (auto it = sys.downloads.begin(); it != sys.downloads.end();) {
        it = it->second->done ? sys.downloads.erase(it) : std::next(it);
    }
    // Between downloads the writer's thread and buffers are not kept: the next download makes
    // them again, which costs far less than holding them for the rest of the process.
    if (sys.writer && sys.downloads.empty() && sys.queue.empty()) ReleaseWriter();
}

void ReleaseWriter() {
    AssetSystem& sys = Sys();
    if (!sys.writer) return;
    sys.peakQueuedDownloadBytes = std::max<std::uint64_t>(sys.peakQueuedDownloadBytes, sys.writer->PeakQueuedBytes());
    sys.writer.reset();
    // The downloads' freed buffers sit in the heap's free lists; hand them back to the system.
    ::malloc_trim(0);
}

std::shared_ptr<BundleDownload> JoinDownload(const CatalogBundle& bundle) {
    AssetSystem& sys = Sys();
    auto& slot = sys.downloads[bundle.name];
    if (!slot || slot->done) {
        slot = std::make_shared<BundleDownload>();
        slot->bundle = bundle;
        sys.queue.push_back(slot);
    }
    ++slot->waiters;
    return slot;
}

void LeaveDownload(const std::shared_ptr<BundleDownload>& download) {
    if (--download->waiters > 0 || download->done) return;
    // Nobody wants it any more: stop it and leave nothing in the cache.
    if (download->request) download->request->Dispose();
    FinishDownload(*download, false, Assets::kCancelledError);
}

}  // namespace Engine::AssetsDetail
