#pragma once
// State and helpers shared by the asset system's files (not a public header). Everything here
// runs on the main thread (only BundleWriter's own thread writes the downloads' bytes, and audio
// clips decode on workers that hand back through a slot of their own); the one state is Sys(),
// never destroyed, since handles may outlive main.
//
//     AssetSystem& sys = Sys();
//     auto download = JoinDownload(bundle);        // BundleDownloads.cpp
//     Acquired got = AcquireAsset(asset, error);   // LoadedAssets.cpp; got.wait: still decoding
//     AssetOperation op = Start<DownloadJob>(key); // AssetJobRunner.cpp
#include <algorithm>
#include <any>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/AssetCache.h"
#include "engine/assets/Assets.h"
#include "engine/assets/BundleFile.h"
#include "engine/assets/BundleWriter.h"
#include "engine/core/Log.h"

namespace Engine::AssetsDetail {

using detail::OperationState;

constexpr const char* kMissingKeyError = "No asset or label is named \"{}\"";
constexpr const char* kWrongTypeError = "Asset {} is of type {}, which cannot be loaded as requested";
constexpr const char* kNotConfiguredError = "The asset system has no content root";
constexpr const char* kDamagedCacheWarning = "Cached bundle {} failed its check; it is fetched again";
constexpr const char* kWrongVersionError = "Catalogue {} is of version {}, not the version {} its name asks for";

// Runs a handler of someone else's code, logging what it throws; the system goes on.
template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        Log::CurrentException();
    }
}

bool IsRemote(const std::string& root);
std::string Join(const std::string& root, const std::string& name);
std::string LastSegment(const std::string& url);
bool ReadWholeFile(const std::filesystem::path& path, std::string& out);

// Work behind one operation. Step moves it on; Finish records the outcome, which the scheduler
// turns into the operation's completion once the test latency allows.
class Job {
public:
    explicit Job(std::shared_ptr<OperationState> state) : state_(std::move(state)) {}
    virtual ~Job() = default;
    virtual void Step() = 0;
    /// Runs just before completion on success; may still fail the job.
    virtual void BeforeComplete() {}
    /// Gives back whatever the job holds, when it is released or cancelled.
    virtual void GiveBack() {}
    /// What releasing the completed operation must undo.
    virtual std::function<void()> ReleaseOnSuccess() { return nullptr; }

    void Abandon(std::string error) { Fail(std::move(error)); }
    bool Finished() const { return finished_; }
    bool Ok() const { return ok_; }
    const std::string& ErrorText() const { return error_; }
    std::any& ResultValue() { return result_; }
    OperationState& State() { return *state_; }
    const std::shared_ptr<OperationState>& StatePtr() const { return state_; }

    std::int64_t finishFrame = 0;
    unsigned finishGeneration = 0;

protected:
    void Succeed(std::any result) {
        finished_ = true;
        ok_ = true;
        result_ = std::move(result);
    }
    void Fail(std::string error) {
        finished_ = true;
        ok_ = false;
        error_ = std::move(error);
    }
    void SetProgress(float progress) { state_->progress = std::clamp(std::max(progress, state_->progress), 0.0f, 1.0f); }

private:
    std::shared_ptr<OperationState> state_;
    bool finished_ = false;
    bool ok_ = false;
    std::string error_;
    std::any result_;
};

struct BundleDownload {
    CatalogBundle bundle;
    std::unique_ptr<WebRequest> request;
    /// Local copies write here directly; downloads hand it to the bundle writer's stream.
    std::unique_ptr<AssetCache::Writer> writer;
    std::shared_ptr<BundleWriter::Stream> stream;
    std::uint64_t received = 0;
    /// Bytes kept from an earlier attempt that this one asks the server to go on from.
    std::uint64_t resumeFrom = 0;
    /// Why the body was refused, when the reason is ours rather than the transfer's.
    std::string refusal;
    bool committing = false;
    bool holdsSlot = false;
    bool done = false;
    bool ok = false;
    std::string error;
    int waiters = 0;
};

struct LoadedAsset {
    std::shared_ptr<void> object;
    int refs = 0;
    std::string bundle;
};

struct LoadedBundle {
    std::shared_ptr<BundleFile> file;
    int refs = 0;
};

struct AudioDecode;  // LoadedAssets.cpp

// A load's hold on an audio clip that decodes on a worker. Once no load holds a decode any more,
// its result is let go and its bundle released. Move-only, main thread.
class DecodeWait {
public:
    DecodeWait() = default;
    explicit DecodeWait(std::shared_ptr<AudioDecode> decode);
    DecodeWait(DecodeWait&& other) noexcept : decode_(std::move(other.decode_)) {}
    DecodeWait& operator=(DecodeWait&& other) noexcept {
        std::swap(decode_, other.decode_);
        return *this;
    }
    DecodeWait(const DecodeWait&) = delete;
    DecodeWait& operator=(const DecodeWait&) = delete;
    ~DecodeWait();
    explicit operator bool() const { return decode_ != nullptr; }

private:
    std::shared_ptr<AudioDecode> decode_;
};

/// An asset taken with one reference, or (wait set, object null) one still decoding: ask again at
/// a later step, holding the wait meanwhile.
struct Acquired {
    std::shared_ptr<void> object;
    DecodeWait wait;
};

struct AssetSystem {
    AssetSettings settings;
    std::vector<Assets::RequestHook> hooks;
    std::unique_ptr<AssetCache> cache;
    std::optional<ContentCatalog> catalog;
    std::shared_ptr<OperationState> init;
    std::map<std::string, LoadedAsset> assets;
    std::map<std::string, int> builds;
    std::map<std::string, LoadedBundle> bundles;
    /// Audio clips decoding on a worker, by key.
    std::map<std::string, std::shared_ptr<AudioDecode>> decoding;
    std::map<std::string, std::shared_ptr<BundleDownload>> downloads;
    std::deque<std::shared_ptr<BundleDownload>> queue;
    /// Downloads cut short, by the path of their cache entry: each writer holds the bytes written
    /// and hashed so far, for the next download of that bundle to go on from. This process's
    /// only; the final hash still decides.
    std::map<std::string, std::unique_ptr<AssetCache::Writer>> kept;
    /// Started with a download; writes every download's bytes on its own thread. Released when
    /// no download is left (ReleaseWriter).
    std::unique_ptr<BundleWriter> writer;
    /// The most bytes queued at once by any writer so far.
    std::uint64_t peakQueuedDownloadBytes = 0;
    int activeDownloads = 0;
    std::uint64_t receivedBytes = 0;
    std::vector<std::unique_ptr<Job>> jobs;
    std::unordered_map<std::int32_t, std::shared_ptr<OperationState>> instances;
    AssetTestControls controls;
    std::uint64_t nextId = 1;
    std::int64_t frame = 0;
    bool hooked = false;
    bool updating = false;
};

AssetSystem& Sys();
/// A request to the content root, with the request hooks and the time limits applied.
std::unique_ptr<WebRequest> MakeRequest(const std::string& url);

// BundleDownloads.cpp
void FinishDownload(BundleDownload& download, bool ok, std::string error);
void PumpDownloadQueue();
/// Ends the writer's thread and frees its buffers; only when no download needs it.
void ReleaseWriter();
std::shared_ptr<BundleDownload> JoinDownload(const CatalogBundle& bundle);
void LeaveDownload(const std::shared_ptr<BundleDownload>& download);

// LoadedAssets.cpp
std::shared_ptr<BundleFile> AcquireBundle(const CatalogBundle& bundle, std::string& error);
void WarnIfDamaged(const CatalogBundle& bundle);
void ReleaseBundle(const std::string& name);
/// Null object and no wait: failed, with the reason in error.
Acquired AcquireAsset(const CatalogAsset& asset, std::string& error);
void ReleaseAsset(const std::string& key);

// AssetJobRunner.cpp
std::shared_ptr<OperationState> NewState();
void CompleteJob(Job& job);
void StepJob(Job& job);
bool CompleteIfAllowed(std::size_t index, const std::shared_ptr<OperationState>& blockingFor);
/// Steps every job and completes those whose latency has passed.
void RunJobs(const std::shared_ptr<OperationState>& blockingFor);
void RequireMainThread(const char* what);
AssetOperation Start(std::unique_ptr<Job> job);

template <typename J, typename... Args>
AssetOperation Start(Args&&... args) {
    return Start(std::make_unique<J>(NewState(), std::forward<Args>(args)...));
}

}  // namespace Engine::AssetsDetail
