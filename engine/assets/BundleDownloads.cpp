#include <fstream>
#include <vector>

#include "engine/assets/AssetSystem.h"

namespace Engine::AssetsDetail {

namespace {

constexpr std::size_t kLocalCopyChunk = 1 << 20;

}  // namespace

void FinishDownload(BundleDownload& download, bool ok, std::string error) {
    if (download.done) return;
    download.done = true;
    download.ok = ok;
    download.error = std::move(error);
    if (download.writer && !ok) download.writer->Abort();
    download.writer.reset();
    if (download.started) --Sys().activeDownloads;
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
    download->started = true;
    ++sys.activeDownloads;
    const std::string& name = download->bundle.name;
    if (sys.controls.TakeDownloadFailure()) {
        FinishDownload(*download, false,
                       "Failed to download bundle " + name + ": " + AssetTestControls::kInjectedDownloadFailure);
        return;
    }
    std::string error;
    download->writer = sys.cache->BeginWrite(download->bundle, error);
    if (!download->writer) {
        FinishDownload(*download, false, "Failed to download bundle " + name + ": " + error);
        return;
    }
    download->request = MakeRequest(Join(sys.settings.contentRoot, name));
    if (!IsRemote(sys.settings.contentRoot)) {
        const std::string path = download->request->Url();
        download->request.reset();
        CopyLocal(*download, path);
        return;
    }
    BundleDownload* raw = download.get();
    download->request->SetBodySink([raw](std::span<const std::uint8_t> bytes) {
        raw->received += bytes.size();
        Sys().receivedBytes += bytes.size();
        return raw->writer->Write(bytes);
    });
    download->request->Completed.Add(
        [raw](WebRequest& request) {
            if (!request.Succeeded()) {
                std::string reason = request.Result() == WebRequest::ResultKind::DataProcessingError
                                         ? "the body does not match the catalogue's size"
                                         : request.Error();
                FinishDownload(*raw, false, "Failed to download bundle " + raw->bundle.name + ": " + reason);
                return;
            }
            std::string commitError;
            bool ok = raw->writer->Commit(commitError);
            FinishDownload(*raw, ok, ok ? "" : "Failed to download bundle " + raw->bundle.name + ": " + commitError);
        },
        nullptr);
    download->request->Send();
}

void PumpDownloadQueue() {
    AssetSystem& sys = Sys();
    const int limit = std::max(1, sys.settings.maxConcurrentDownloads);
    while (!sys.queue.empty() && sys.activeDownloads < limit) {
        std::shared_ptr<BundleDownload> next = sys.queue.front();
        sys.queue.pop_front();
        if (next->waiters > 0 && !next->done) StartDownload(next);
    }
    for (auto it = sys.downloads.begin(); it != sys.downloads.end();) {
        it = it->second->done ? sys.downloads.erase(it) : std::next(it);
    }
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
