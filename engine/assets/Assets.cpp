/*
 * Runs asset operations as jobs that are stepped once per frame, or at once inside the starting
 * call when the work is local. A job first waits for a signed catalogue, then for the bundles it
 * lacks in the cache, and then decodes assets that are shared by key and counted. Finishing a job
 * only records its outcome; CompleteJob later publishes it to the operation's state, runs the
 * handlers and leaves behind the action that a release must undo. Loads, downloads and jobs all
 * live in the one System object, and starting or releasing an operation is refused off the main
 * thread.
 */
#include "engine/assets/Assets.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <unordered_map>

#include "engine/assets/AssetCache.h"
#include "engine/assets/AssetOperationError.h"
#include "engine/assets/BundleFile.h"
#include "engine/assets/CatalogSignature.h"
#include "engine/core/Application.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequestPump.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;
using detail::OperationState;

constexpr const char* kMissingKeyError = "No asset or label is named \"{}\"";
constexpr const char* kWrongTypeError = "Asset {} is of type {}, which cannot be loaded as requested";
constexpr const char* kNotConfiguredError = "The asset system has no content root";
constexpr const char* kDamagedCacheWarning = "Cached bundle {} failed its check; it is fetched again";
constexpr const char* kWrongVersionError = "Catalogue {} is of version {}, not the version {} its name asks for";

// Local bundles are copied in pieces of 1 MiB (1 << 20 = 1048576 bytes), so a large one is never
// held in memory whole.
constexpr std::size_t kLocalCopyChunk = 1 << 20;
constexpr auto kWaitSlice = std::chrono::milliseconds(5);
// Upper bound on the steps that Start gives a new job inside the starting call; work still
// unfinished after that goes on in the per-frame pass.
constexpr int kImmediateRounds = 3;

// Runs a handler of someone else's code, logging what it throws; the system goes on.
template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (...) {
        Log::CurrentException();
    }
}

bool IsRemote(const std::string& root) { return root.starts_with("http://") || root.starts_with("https://"); }

// An empty root returns the name alone, because a leading slash would turn it into an absolute
// path. "data" and "data/" both give "data/x" for the name "x".
std::string Join(const std::string& root, const std::string& name) {
    if (root.empty() || root.back() == '/') return root + name;
    return root + "/" + name;
}

// The query or fragment goes first, since it may hold slashes of its own: "a/catalog_0.hash?v=1/2"
// gives "catalog_0.hash". Without a slash the whole path is the answer.
std::string LastSegment(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Binary mode keeps the bytes unchanged, which matters because callers hash them. The result tells
// only whether the file opened; an empty file gives true and an empty string.
bool ReadWholeFile(const fs::path& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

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

    // Lets the scheduler fail a job from outside, as StepJob does when a step throws.
    void Abandon(std::string error) { Fail(std::move(error)); }
    bool Finished() const { return finished_; }
    bool Ok() const { return ok_; }
    const std::string& ErrorText() const { return error_; }
    std::any& ResultValue() { return result_; }
    OperationState& State() { return *state_; }
    const std::shared_ptr<OperationState>& StatePtr() const { return state_; }

    // Frame and release generation at the moment the job finished, stamped by StepJob.
    // LatencyAllows compares them with the current values to decide when the outcome may be
    // published.
    std::int64_t finishFrame = 0;
    unsigned finishGeneration = 0;

protected:
    // Records the outcome without touching the operation's state; callers see nothing until
    // CompleteJob runs. An empty result tells CompleteJob to leave state.result as BeforeComplete
    // set it.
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
    // Progress never moves back: reporting 0.4 after 0.6 leaves 0.6. The clamp keeps it within 0
    // to 1.
    void SetProgress(float progress) { state_->progress = std::clamp(std::max(progress, state_->progress), 0.0f, 1.0f); }

private:
    std::shared_ptr<OperationState> state_;
    bool finished_ = false;
    bool ok_ = false;
    std::string error_;
    std::any result_;
};

// A text file of the content root (the catalogue and its hash), fetched through the hooks.
class TextFetch {
public:
    /// maxBytes caps the text: a longer file fails the fetch as soon as the cap is passed.
    void Start(const std::string& url, std::uint64_t maxBytes);
    /// True once done; then ok() tells the outcome.
    bool Poll();
    bool ok = false;
    std::string text;
    std::string error;
    // The address after the request hooks have rewritten it. InitializeJob takes the catalogue's
    // real file name from here, not from the settings.
    std::string finalUrl;

private:
    std::string TooLarge() const;

    std::unique_ptr<WebRequest> request_;
    std::uint64_t maxBytes_ = 0;
    bool tooLarge_ = false;
    bool done_ = false;
};

// One transfer of a bundle into the cache, shared by every job that waits for it. The waiters
// count decides whether it is still wanted, and done with ok and error holds the outcome that the
// waiters poll.
struct BundleDownload {
    CatalogBundle bundle;
    std::unique_ptr<WebRequest> request;
    std::unique_ptr<AssetCache::Writer> writer;
    std::uint64_t received = 0;
    // Set once the download has taken one of the concurrent slots; FinishDownload gives a slot
    // back only in that case, so a download cancelled in the queue does not upset the count.
    bool started = false;
    bool done = false;
    bool ok = false;
    std::string error;
    int waiters = 0;
};

// A decoded asset shared by all loads of its key. It holds one reference to its bundle for as long
// as it lives, however many users it has itself.
struct LoadedAsset {
    std::shared_ptr<void> object;
    int refs = 0;
    std::string bundle;
};

struct LoadedBundle {
    std::shared_ptr<BundleFile> file;
    int refs = 0;
};

// All mutable state of the asset system. The maps are keyed by asset key or bundle name, except
// instances, which goes by the instance id of a copy and leads to the operation that made it.
struct System {
    AssetSettings settings;
    std::vector<Assets::RequestHook> hooks;
    std::unique_ptr<AssetCache> cache;
    std::optional<ContentCatalog> catalog;
    std::shared_ptr<OperationState> init;
    std::map<std::string, LoadedAsset> assets;
    // How often each key was decoded; unlike the reference counts it does not fall on release.
    std::map<std::string, int> builds;
    std::map<std::string, LoadedBundle> bundles;
    std::map<std::string, std::shared_ptr<BundleDownload>> downloads;
    std::deque<std::shared_ptr<BundleDownload>> queue;
    int activeDownloads = 0;
    std::uint64_t receivedBytes = 0;
    std::vector<std::unique_ptr<Job>> jobs;
    std::unordered_map<std::int32_t, std::shared_ptr<OperationState>> instances;
    AssetTestControls controls;
    std::uint64_t nextId = 1;
    std::int64_t frame = 0;
    bool hooked = false;
    // True while jobs are being stepped. Start then only queues new jobs and Assets::Update
    // returns at once, so passes do not nest through either of them.
    bool updating = false;
};

System& Sys() {
    static System* system = new System();  // never destroyed: handles may outlive main
    return *system;
}

std::unique_ptr<WebRequest> MakeRequest(const std::string& url) {
    auto request = WebRequest::Get(url);
    // Hooks run first and may change the address; the limits from the settings are applied
    // afterwards and so replace whatever a hook set.
    for (const Assets::RequestHook& hook : Sys().hooks) hook(*request);
    const AssetSettings& settings = Sys().settings;
    request->SetTimeoutSeconds(settings.requestTimeoutSeconds);
    request->SetConnectTimeoutSeconds(settings.connectTimeoutSeconds);
    request->SetLowSpeedLimit(settings.lowSpeedBytesPerSecond, settings.lowSpeedSeconds);
    return request;
}

// Starts the fetch. A remote root sends a request whose sink gathers the text; a local root is
// read in full before this returns, so the next Poll already says true. The sink captures this, so
// the object must stay where it is while the request runs.
void TextFetch::Start(const std::string& url, std::uint64_t maxBytes) {
    request_ = MakeRequest(url);
    finalUrl = request_->Url();
    maxBytes_ = maxBytes;
    if (IsRemote(Sys().settings.contentRoot)) {
        request_->SetBodySink([this](std::span<const std::uint8_t> bytes) {
            // The cap itself is allowed: with maxBytes 4096, a text of exactly 4096 bytes passes
            // and one more byte stops the transfer.
            if (text.size() + bytes.size() > maxBytes_) {
                tooLarge_ = true;
                // Swapping with an empty string gives the buffer back at once, which clear() need
                // not do.
                std::string().swap(text);
                return false;
            }
            text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            return true;
        });
        request_->Send();
        return;
    }
    // For a local root the request served only to let the hooks rewrite the path; it is dropped
    // without being sent.
    done_ = true;
    request_.reset();
    std::error_code code;
    // The size is checked before reading, so that an oversized file is never loaded. A failed size
    // query skips this branch and is reported below as unreadable.
    const std::uintmax_t size = fs::file_size(finalUrl, code);
    if (!code && size > maxBytes_) {
        error = TooLarge();
        return;
    }
    ok = !code && ReadWholeFile(finalUrl, text);
    if (!ok) error = "Cannot read " + finalUrl;
}

std::string TextFetch::TooLarge() const {
    return "Failed to fetch " + LastSegment(finalUrl) + ": larger than " + std::to_string(maxBytes_) + " bytes";
}

bool TextFetch::Poll() {
    if (done_) return true;
    if (!request_->IsDone()) return false;
    done_ = true;
    ok = request_->Succeeded();
    // Tested before the request's own outcome, since the sink ended the transfer on purpose and
    // the size is the more useful reason to report.
    if (tooLarge_) {
        error = TooLarge();
    } else if (!ok) {
        text.clear();
        error = "Failed to fetch " + LastSegment(finalUrl) + ": " + request_->Error();
    }
    request_.reset();
    return true;
}

// ---- bundles: downloads and loaded files ----------------------------------------------------

void FinishDownload(BundleDownload& download, bool ok, std::string error) {
    if (download.done) return;
    download.done = true;
    download.ok = ok;
    download.error = std::move(error);
    if (download.writer && !ok) download.writer->Abort();
    download.writer.reset();
    if (download.started) --Sys().activeDownloads;
}

// Copies a bundle from a local content root within the calling step and settles the download
// before it returns. The caller must have opened the writer already.
void CopyLocal(BundleDownload& download, const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        FinishDownload(download, false, "Failed to download bundle " + download.bundle.name + ": cannot read " + path);
        return;
    }
    std::vector<char> chunk(kLocalCopyChunk);
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The loop goes by gcount, because the last short read sets the stream's fail state and
        // still delivers bytes. A file of 2621440 bytes gives two chunks of 1048576 and one of
        // 524288; an exact multiple ends with a read of 0 bytes.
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

// Takes a slot and begins the transfer. The slot is counted before anything can fail, because
// FinishDownload gives it back on each failing path below. A local root is finished on return, a
// remote one when its request completes.
void StartDownload(const std::shared_ptr<BundleDownload>& download) {
    System& sys = Sys();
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
    // A raw pointer avoids a cycle: the download owns the request, and the request owns these
    // callbacks. A shared pointer here would keep both alive for good.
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
            // Only the commit turns the received bytes into a success; a commit that fails makes
            // the whole download fail with its reason.
            bool ok = raw->writer->Commit(commitError);
            FinishDownload(*raw, ok, ok ? "" : "Failed to download bundle " + raw->bundle.name + ": " + commitError);
        },
        nullptr);
    download->request->Send();
}

// Starts queued downloads while slots are free, then forgets the settled ones. Local copies settle
// inside StartDownload and free their slot at once, so one call can work through the whole queue.
// Jobs that wait keep their own pointer to a download and still see its outcome after it has left
// the map.
void PumpDownloadQueue() {
    System& sys = Sys();
    // At least one slot, or a setting of 0 would leave the queue waiting for ever.
    const int limit = std::max(1, sys.settings.maxConcurrentDownloads);
    while (!sys.queue.empty() && sys.activeDownloads < limit) {
        std::shared_ptr<BundleDownload> next = sys.queue.front();
        sys.queue.pop_front();
        // Entries whose waiters left while they were queued are still in the queue; this is where
        // they are dropped.
        if (next->waiters > 0 && !next->done) StartDownload(next);
    }
    for (auto it = sys.downloads.begin(); it != sys.downloads.end();) {
        it = it->second->done ? sys.downloads.erase(it) : std::next(it);
    }
}

// Joins the running download of this bundle or queues a new one. Two jobs that need the same
// bundle share one transfer with waiters at 2. A settled entry is replaced, so a bundle that
// failed before gets a fresh attempt. Each call must be matched by one LeaveDownload.
std::shared_ptr<BundleDownload> JoinDownload(const CatalogBundle& bundle) {
    System& sys = Sys();
    auto& slot = sys.downloads[bundle.name];
    if (!slot || slot->done) {
        slot = std::make_shared<BundleDownload>();
        slot->bundle = bundle;
        sys.queue.push_back(slot);
    }
    ++slot->waiters;
    return slot;
}

// Undoes one JoinDownload. The last waiter to leave an unsettled download cancels it; a settled
// one needs nothing more.
void LeaveDownload(const std::shared_ptr<BundleDownload>& download) {
    if (--download->waiters > 0 || download->done) return;
    // Nobody wants it any more: stop it and leave nothing in the cache.
    if (download->request) download->request->Dispose();
    FinishDownload(*download, false, Assets::kCancelledError);
}

// Reads a cached bundle, checking it again: a damaged cache entry is evicted, not trusted.
std::shared_ptr<BundleFile> AcquireBundle(const CatalogBundle& bundle, std::string& error) {
    System& sys = Sys();
    // Indexing creates an empty entry when the bundle is not loaded. Each failing path below
    // erases it again and returns at once, as the reference is no longer valid after that.
    LoadedBundle& loaded = sys.bundles[bundle.name];
    if (!loaded.file) {
        std::string bytes;
        // The hash is checked when the file enters memory, not on each use; later callers share
        // the parsed file and only raise its count.
        if (!ReadWholeFile(sys.cache->PathOf(bundle), bytes) || Sha256::HexOf(bytes) != bundle.sha256) {
            Log::Warning(fmt::format(kDamagedCacheWarning, bundle.name));
            sys.cache->Evict(bundle);
            sys.bundles.erase(bundle.name);
            error = "Bundle " + bundle.name + " in the cache is damaged; it will be downloaded again";
            return nullptr;
        }
        auto file = std::make_shared<BundleFile>();
        if (!BundleFile::TryParse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), *file,
                                  error)) {
            sys.bundles.erase(bundle.name);
            error = "Bundle " + bundle.name + ": " + error;
            return nullptr;
        }
        loaded.file = std::move(file);
    }
    ++loaded.refs;
    return loaded.file;
}

// A cached copy of the wrong length is replaced by the download; say so, it is not a first fetch.
void WarnIfDamaged(const CatalogBundle& bundle) {
    std::error_code code;
    if (fs::exists(Sys().cache->PathOf(bundle), code)) Log::Warning(fmt::format(kDamagedCacheWarning, bundle.name));
}

// Drops the parsed bundle from memory with its last reference; the cached file on disk stays. An
// unknown name is ignored.
void ReleaseBundle(const std::string& name) {
    System& sys = Sys();
    auto it = sys.bundles.find(name);
    if (it != sys.bundles.end() && --it->second.refs <= 0) sys.bundles.erase(it);
}

// ---- loaded assets ---------------------------------------------------------------------------

std::shared_ptr<void> Decode(const CatalogAsset& asset, const std::vector<std::uint8_t>& data, std::string& error) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    switch (asset.type) {
        case AssetType::Template: {
            auto object = std::make_shared<ObjectTemplate>();
            if (ObjectTemplate::TryParse(text, *object, error)) return object;
            break;
        }
        case AssetType::Scene: {
            auto scene = std::make_shared<SceneAsset>();
            if (SceneAsset::TryParse(text, *scene, error)) return scene;
            break;
        }
        case AssetType::Text:
        case AssetType::Bytes:
            return std::make_shared<TextAsset>(asset.name, data);
        case AssetType::AudioClip: {
            auto clip = std::make_shared<AudioClip>();
            if (AudioClip::TryDecodeMp3(data, *clip, error)) return clip;
            break;
        }
        case AssetType::Texture: {
            auto texture = std::make_shared<Texture>();
            if (Texture::TryDecode(data, *texture, error)) return texture;
            break;
        }
    }
    error = "Asset " + asset.key + ": " + error;
    return nullptr;
}

// Returns the shared object of a key and adds one reference, decoding it only when it is not
// loaded. Two loads of one key end with refs 2, one build and one bundle reference. The catalogue
// must be present and name the asset's bundle, and that bundle should be in the cache already.
std::shared_ptr<void> AcquireAsset(const CatalogAsset& asset, std::string& error) {
    System& sys = Sys();
    if (auto it = sys.assets.find(asset.key); it != sys.assets.end()) {
        ++it->second.refs;
        return it->second.object;
    }
    const CatalogBundle& bundle = *sys.catalog->FindBundle(asset.bundle);
    std::shared_ptr<BundleFile> file = AcquireBundle(bundle, error);
    if (!file) return nullptr;
    const std::vector<std::uint8_t>* data = file->Find(asset.key);
    std::shared_ptr<void> object;
    if (data == nullptr) {
        error = "Bundle " + bundle.name + " does not hold asset " + asset.key;
    } else {
        object = Decode(asset, *data, error);
    }
    if (!object) {
        // A missing or undecodable asset must hand back the bundle reference taken above, or the
        // bundle would stay in memory with no user.
        ReleaseBundle(bundle.name);
        return nullptr;
    }
    ++sys.builds[asset.key];
    sys.assets[asset.key] = LoadedAsset{object, 1, bundle.name};
    return object;
}

// Undoes one AcquireAsset. The last reference removes the object and then the one reference it
// held on its bundle; an unknown key is ignored.
void ReleaseAsset(const std::string& key) {
    System& sys = Sys();
    auto it = sys.assets.find(key);
    if (it == sys.assets.end()) return;
    if (--it->second.refs > 0) return;
    // Copied first, because erasing the entry destroys the string it comes from.
    const std::string bundle = it->second.bundle;
    sys.assets.erase(it);
    ReleaseBundle(bundle);
}

// ---- jobs --------------------------------------------------------------------------------

std::shared_ptr<OperationState> NewState() {
    auto state = std::make_shared<OperationState>();
    state->id = Sys().nextId++;
    return state;
}

// Publishes a finished or cancelled job to its operation: final preparation, status, result and
// release action first, handlers last, so that a handler sees the settled state. The job must have
// left the job list already, since handlers may start, cancel or release operations.
void CompleteJob(Job& job) {
    OperationState& state = job.State();
    const bool cancelled = state.status == OperationStatus::Failed;  // set by Cancel
    if (!cancelled && job.Ok()) {
        try {
            job.BeforeComplete();
            state.status = OperationStatus::Succeeded;
            // Jobs that write state.result in BeforeComplete succeed with an empty value, so this
            // test keeps their result. The release action below follows the same rule.
            if (job.ResultValue().has_value()) state.result = std::move(job.ResultValue());
            if (!state.onRelease) state.onRelease = job.ReleaseOnSuccess();
        } catch (const std::exception& e) {
            // Making the copies can throw here, after the load has succeeded; the references that
            // the job holds must then go back as for any other failure.
            job.GiveBack();
            state.status = OperationStatus::Failed;
            state.error = e.what();
            state.result.reset();
        }
    } else if (!cancelled) {
        job.GiveBack();
        state.status = OperationStatus::Failed;
        state.error = job.ErrorText();
    }
    state.done = true;
    state.progress = 1.0f;
    // The cancel action holds a raw pointer to this job, which is about to be destroyed.
    state.onCancel = nullptr;
    const AssetOperation handle(job.StatePtr());
    // Moved out before the loop, so that a handler which touches the operation's list does not
    // disturb the iteration. An exception from one handler is logged and the next one still runs.
    auto handlers = std::move(state.completionHandlers);
    for (auto& handler : handlers) {
        Guarded([&] { handler(handle); });
    }
    Guarded([&] { state.finished.Invoke(); });
}

// Decides whether a finished job may complete now. A release made since it finished always lets it
// through; otherwise a hold stops it, even for a caller that blocks. With a latency of 2, a job
// finished in frame 10 completes in frame 12, while a blocking wait skips the frame count.
bool LatencyAllows(const Job& job, bool blocking) {
    const AssetTestControls& controls = Sys().controls;
    if (controls.ReleaseGeneration() != job.finishGeneration) return true;
    if (controls.HoldCompletions()) return false;
    return blocking || Sys().frame - job.finishFrame >= controls.LatencyFrames();
}

// Advances one unfinished job. The frame and release generation are stamped in the step that
// finishes it, so a release made earlier does not free it.
void StepJob(Job& job) {
    if (job.Finished()) return;
    try {
        job.Step();
    } catch (const std::exception& e) {
        // A step that throws (a bad template, a full disk) ends its operation, not the frame.
        job.Abandon(e.what());
    }
    if (job.Finished()) {
        job.finishFrame = Sys().frame;
        job.finishGeneration = Sys().controls.ReleaseGeneration();
    }
}

// Completes the job at index if it has finished and may do so; true means that the entry is gone
// and the next job now stands at this index. The job is taken out of the list first, because
// completion runs handlers that may change the list.
bool CompleteIfAllowed(std::size_t index, const std::shared_ptr<OperationState>& blockingFor) {
    System& sys = Sys();
    Job& job = *sys.jobs[index];
    const bool blocking = blockingFor && job.StatePtr() == blockingFor;
    if (!job.Finished() || !LatencyAllows(job, blocking)) return false;
    std::unique_ptr<Job> owned = std::move(sys.jobs[index]);
    sys.jobs.erase(sys.jobs.begin() + static_cast<std::ptrdiff_t>(index));
    CompleteJob(*owned);
    return true;
}

// Steps every job and completes those whose latency has passed.
void RunJobs(const std::shared_ptr<OperationState>& blockingFor) {
    System& sys = Sys();
    // A handler may block in WaitFor and so enter this function again. Only the outermost pass
    // clears the flag, or the rest of that pass would run as if nothing were being updated.
    const bool outer = !sys.updating;
    sys.updating = true;
    PumpDownloadQueue();
    // Goes by index and reads the size anew each time, since a step can append jobs, and the new
    // ones are then stepped in this same pass.
    for (std::size_t i = 0; i < sys.jobs.size(); ++i) StepJob(*sys.jobs[i]);
    // A second round starts the downloads that the steps have just queued, without a wait for the
    // next frame.
    PumpDownloadQueue();
    for (std::size_t i = 0; i < sys.jobs.size();) {
        if (!CompleteIfAllowed(i, blockingFor)) ++i;
    }
    if (outer) sys.updating = false;
}

// Registers the per-frame update with the first operation. The flag outlives Assets::Reset, so the
// hook is not added twice.
void EnsureHooked() {
    System& sys = Sys();
    if (sys.hooked) return;
    sys.hooked = true;
    FrameLoop::AddHook(FramePhase::FrameStart, [] { Assets::Update(); }, Assets::kFrameHookOrder).Release();
}

// Cancels by address: the pointer is only compared, not followed, so a job that has already gone
// is ignored. The job gives back what it holds before the handlers run, and the Failed status set
// here tells CompleteJob to keep the cancel error.
void CancelJob(Job* raw) {
    auto& jobs = Sys().jobs;
    auto it = std::find_if(jobs.begin(), jobs.end(), [raw](const auto& j) { return j.get() == raw; });
    if (it == jobs.end()) return;
    std::unique_ptr<Job> owned = std::move(*it);
    jobs.erase(it);
    owned->GiveBack();
    OperationState& state = owned->State();
    state.status = OperationStatus::Failed;
    state.error = Assets::kCancelledError;
    CompleteJob(*owned);
}

void RequireMainThread(const char* what) {
    if (!FrameLoop::IsMainThread()) throw InvalidOperation(std::string(what) + " must be called on the main thread");
}

// Queues a job and returns its operation, which may already be complete: at zero latency cached or
// local work can finish inside the call. Anything the job needs must therefore be set before it is
// passed in.
AssetOperation Start(std::unique_ptr<Job> job) {
    RequireMainThread("An asset operation");
    EnsureHooked();
    std::shared_ptr<OperationState> state = job->StatePtr();
    Job* raw = job.get();
    // The pointer stays usable because completing or releasing the operation clears this action,
    // and CancelJob looks it up before use.
    state->onCancel = [raw] { CancelJob(raw); };
    System& sys = Sys();
    sys.jobs.push_back(std::move(job));
    // Work that can finish at once (cached, local) completes inside this call at zero latency;
    // inside the system's own step the new job simply joins the current pass.
    if (!sys.updating) {
        sys.updating = true;
        // Catalogue, then local copies, then the load itself: a few rounds finish local work.
        for (int round = 0; round < kImmediateRounds && !raw->Finished(); ++round) {
            StepJob(*raw);
            PumpDownloadQueue();
        }
        sys.updating = false;
        // Looked up again, since steps may have added jobs and moved its position, or the job may
        // have been taken out meanwhile.
        auto it = std::find_if(sys.jobs.begin(), sys.jobs.end(), [raw](const auto& j) { return j.get() == raw; });
        if (it != sys.jobs.end()) CompleteIfAllowed(static_cast<std::size_t>(it - sys.jobs.begin()), nullptr);
    }
    // Whoever started it goes on next frame (with the result, or with the next frame's step).
    FrameLoop::RequestEarlyFrame();
    return AssetOperation(state);
}

template <typename J, typename... Args>
AssetOperation Start(Args&&... args) {
    return Start(std::make_unique<J>(NewState(), std::forward<Args>(args)...));
}

void StepJob(Job& job);

// Brings in the catalogue in three phases: open the cache and ask for the hash file, compare the
// cached catalogue with that hash, and fetch the catalogue only if they differ. Phases fall
// through when a fetch is already done, so a local root needs a single step. Each accepted
// catalogue, cached or fetched, goes through the same signature and version checks in Accept.
class InitializeJob : public Job {
public:
    using Job::Job;
    void Step() override {
        System& sys = Sys();
        if (phase_ == 0) {
            if (sys.settings.contentRoot.empty()) return Fail(kNotConfiguredError);
            sys.cache = std::make_unique<AssetCache>(sys.settings.cacheFolder.empty()
                                                         ? Application::CacheFolder() / "content"
                                                         : sys.settings.cacheFolder);
            sys.cache->RemoveStaleParts();
            hashFetch_.Start(Join(sys.settings.contentRoot, HashName()), AssetSettings::kMaxHashFileBytes);
            phase_ = 1;
        }
        if (phase_ == 1) {
            if (!hashFetch_.Poll()) return;
            if (!hashFetch_.ok) return Fail(hashFetch_.error);
            std::string error;
            if (!CatalogSignature::TryParse(hashFetch_.text, signature_, error)) return Fail(error);
            // The name comes from the address the hooks produced, so a hook that asks for another
            // release also changes the cached name and the version expected. A final
            // "catalog_7.hash?x=1" gives "catalog_7.json"; 5 is the length of ".hash".
            jsonName_ = LastSegment(hashFetch_.finalUrl);
            if (jsonName_.ends_with(".hash")) jsonName_ = jsonName_.substr(0, jsonName_.size() - 5) + ".json";
            if (std::optional<std::string> cached = sys.cache->ReadCatalog(jsonName_);
                cached && Sha256::HexOf(*cached) == signature_.sha256) {
                return Accept(*cached, false);
            }
            jsonFetch_.Start(Join(sys.settings.contentRoot, sys.settings.catalogName), sys.settings.maxCatalogBytes);
            phase_ = 2;
        }
        if (phase_ == 2) {
            if (!jsonFetch_.Poll()) return;
            if (!jsonFetch_.ok) return Fail(jsonFetch_.error);
            Accept(jsonFetch_.text, true);
        }
    }

private:
    // Swaps the extension of the configured name: "catalog_0.json" gives "catalog_0.hash". A name
    // without a dot just gets ".hash" added.
    static std::string HashName() {
        std::string name = Sys().settings.catalogName;
        std::size_t dot = name.find_last_of('.');
        return (dot == std::string::npos ? name : name.substr(0, dot)) + ".hash";
    }
    // The signature is checked before the text is parsed, and the catalogue becomes visible only
    // after every check has passed. store is false for text that came from the cache.
    void Accept(const std::string& json, bool store) {
        System& sys = Sys();
        std::string error;
        if (!signature_.Verify(json, sys.settings.publicKeyHex, error)) return Fail(error);
        ContentCatalog catalog;
        if (!ContentCatalog::TryParse(json, catalog, error)) return Fail(error);
        // The signature holds for any release; only the version inside it tells an old one apart.
        if (const std::string wanted = ContentCatalog::VersionOfName(jsonName_); catalog.Version() != wanted) {
            return Fail(fmt::format(kWrongVersionError, jsonName_,
                                    catalog.Version().empty() ? std::string("none") : catalog.Version(), wanted));
        }
        // A catalogue that cannot be stored is only a warning, as the copy in memory serves this
        // run; the next start has to fetch it again.
        if (store && !sys.cache->WriteCatalog(jsonName_, json, error)) Log::Warning(error);
        sys.catalog = std::move(catalog);
        Succeed(std::any(true));
    }

    int phase_ = 0;
    TextFetch hashFetch_;
    TextFetch jsonFetch_;
    CatalogSignature signature_;
    std::string jsonName_;
};

// The initialisation a job waits for: the running one, or a new one when none ran or the last
// one failed. Started inside a step, it is stepped at once so that a local root completes now.
std::shared_ptr<OperationState> InitializationToWaitFor() {
    System& sys = Sys();
    if (!sys.init || (sys.init->done && sys.init->status == OperationStatus::Failed)) {
        sys.init = Start<InitializeJob>().State();
        // This runs inside another job's step, where Start only queues the new job; without this
        // extra step a local catalogue would come too late for the job that asked.
        for (const auto& job : sys.jobs) {
            if (job->StatePtr() == sys.init) StepJob(*job);
        }
    }
    return sys.init;
}

// Base of the jobs that need the catalogue and some bundles in the cache.
class BundleJob : public Job {
public:
    using Job::Job;
    // Also leaves the downloads when a job is dropped without GiveBack, so that the waiter counts
    // stay right; a second call finds the list empty.
    ~BundleJob() override { LeaveAll(); }
    void GiveBack() override { LeaveAll(); }

protected:
    /// True when the catalogue is there; fails the job when its initialisation failed.
    bool NeedCatalog() {
        if (Sys().catalog) return true;
        if (!init_) init_ = InitializationToWaitFor();
        // Asked again because a local root may have been initialised by the call above. The
        // catalogue is set when the initialising step succeeds, which can be before its operation
        // completes.
        if (Sys().catalog) return true;
        if (init_->done) Fail(init_->error);
        return false;
    }
    std::string Missing(const std::string& key) const { return fmt::format(kMissingKeyError, key); }
    /// Failure message injected for this key, if any.
    bool InjectedFailure(const std::string& key) {
        const auto& failing = Sys().controls.FailingKeys();
        auto it = failing.find(key);
        if (it == failing.end()) return false;
        Fail(it->second.empty() ? Missing(key) : it->second);
        return true;
    }
    // Joins a download for each bundle that the cache lacks. requested_ is set even when nothing
    // was missing, so a job does this once and BundlesReady is then true at once.
    void RequireBundles(const std::vector<const CatalogBundle*>& bundles) {
        for (const CatalogBundle* bundle : bundles) {
            if (Sys().cache->Has(*bundle)) continue;
            WarnIfDamaged(*bundle);
            waits_.push_back(JoinDownload(*bundle));
            State().download.totalBytes += bundle->size;
        }
        requested_ = true;
    }
    /// True once every required bundle is cached; fails the job on the first failed download.
    bool BundlesReady() {
        std::uint64_t received = 0;
        bool allDone = true;
        for (const auto& wait : waits_) {
            // Capped at the catalogue's size, so that a body that is too long cannot count for
            // more. Two bundles of 100 and 300 bytes with 100 received each count as 200 of 400.
            received += std::min(wait->received, wait->bundle.size);
            if (wait->done && !wait->ok) {
                Fail(wait->error);
                LeaveAll();
                // Must return here, because LeaveAll has cleared the list being iterated.
                return false;
            }
            allDone = allDone && wait->done;
        }
        // Kept at its highest value. After the downloads are left the list is empty and received
        // is 0; later calls still return true and do not lower the count.
        State().download.downloadedBytes = std::max(State().download.downloadedBytes, received);
        SetProgress(State().download.Percent() * DownloadShare());
        if (allDone) LeaveAll();
        return allDone;
    }
    // Part of the operation's whole progress that downloading makes up; SceneJob halves it to
    // leave room for building.
    virtual float DownloadShare() const { return 1.0f; }
    bool requested_ = false;

private:
    void LeaveAll() {
        for (const auto& wait : waits_) LeaveDownload(wait);
        waits_.clear();
    }
    std::vector<std::shared_ptr<BundleDownload>> waits_;
    std::shared_ptr<OperationState> init_;
};

// Adds up the sizes of the bundles not yet in the cache, without fetching any; 0 means that all
// are there. An unknown key is a failure and not a size of 0.
class DownloadSizeJob : public BundleJob {
public:
    DownloadSizeJob(std::shared_ptr<OperationState> state, std::string key) : BundleJob(std::move(state)), key_(std::move(key)) {}
    void Step() override {
        if (!NeedCatalog()) return;
        if (InjectedFailure(key_)) return;
        if (Sys().catalog->Resolve(key_).empty()) return Fail(Missing(key_));
        std::int64_t size = 0;
        for (const CatalogBundle* bundle : Sys().catalog->BundlesFor(key_)) {
            if (!Sys().cache->Has(*bundle)) size += static_cast<std::int64_t>(bundle->size);
        }
        Succeed(std::any(size));
    }

private:
    std::string key_;
};

// Brings the bundles of a key or label into the cache and loads nothing into memory, so releasing
// the completed operation has nothing to undo.
class DownloadJob : public BundleJob {
public:
    DownloadJob(std::shared_ptr<OperationState> state, std::string key) : BundleJob(std::move(state)), key_(std::move(key)) {}
    void Step() override {
        if (!NeedCatalog()) return;
        if (!requested_) {
            if (InjectedFailure(key_)) return;
            if (Sys().catalog->Resolve(key_).empty()) return Fail(Missing(key_));
            RequireBundles(Sys().catalog->BundlesFor(key_));
        }
        if (BundlesReady()) Succeed(std::any());
    }

private:
    std::string key_;
};

// Loads one or several assets (with their bundles) and holds one reference to each.
class LoadJob : public BundleJob {
public:
    LoadJob(std::shared_ptr<OperationState> state, std::string key, std::span<const AssetType> accepted, bool single)
        : BundleJob(std::move(state)), key_(std::move(key)), accepted_(accepted.begin(), accepted.end()), single_(single) {}

    void Step() override {
        if (!NeedCatalog()) return;
        if (!requested_ && !Resolve()) return;
        if (!BundlesReady()) return;
        for (const CatalogAsset* asset : wanted_) {
            std::string error;
            std::shared_ptr<void> object = AcquireAsset(*asset, error);
            if (!object) {
                GiveBack();
                return Fail(error);
            }
            // Recorded directly after the acquire, so that GiveBack also covers this asset if the
            // callback below or a later asset fails.
            held_.push_back(asset->key);
            loaded_.push_back(object);
            if (perAsset_) perAsset_(object);
        }
        Loaded();
    }
    // Returns every reference taken so far. Destroying the job does not do this, since after a
    // success the references belong to the operation's release action.
    void GiveBack() override {
        BundleJob::GiveBack();
        for (const std::string& key : held_) ReleaseAsset(key);
        held_.clear();
        loaded_.clear();
    }
    std::function<void()> ReleaseOnSuccess() override { return ReleaseAction(); }
    /// What Release must give back once the job completed.
    std::function<void()> ReleaseAction() {
        // The keys are copied, because the action outlives the job.
        return [keys = held_] {
            for (const std::string& key : keys) ReleaseAsset(key);
        };
    }

    // Turn the untyped objects into the result the caller expects. A single load needs wrap and a
    // list load wrapList, unless a subclass overrides Loaded.
    Assets::Wrap wrap;
    Assets::WrapList wrapList;
    void SetPerAsset(Assets::PerAsset perAsset) { perAsset_ = std::move(perAsset); }

protected:
    virtual void Loaded() {
        if (single_) {
            Succeed(wrap(loaded_.front()));
        } else {
            Succeed(wrapList(loaded_));
        }
    }
    const std::vector<std::shared_ptr<void>>& LoadedObjects() const { return loaded_; }
    const std::string& Key() const { return key_; }

private:
    bool Accepts(AssetType type) const { return std::find(accepted_.begin(), accepted_.end(), type) != accepted_.end(); }

    // Turns the key into wanted assets and asks for their bundles; false means that the job has
    // failed. A single load takes an exact key and refuses a wrong type. A list load skips assets
    // of other types, so a known label with none that fit succeeds with an empty list.
    bool Resolve() {
        if (InjectedFailure(key_)) return false;
        const ContentCatalog& catalog = *Sys().catalog;
        if (single_) {
            const CatalogAsset* asset = catalog.FindAsset(key_);
            if (asset == nullptr) return Fail(Missing(key_)), false;
            if (!Accepts(asset->type)) return Fail(fmt::format(kWrongTypeError, key_, ToString(asset->type))), false;
            wanted_.push_back(asset);
        } else {
            std::vector<const CatalogAsset*> all = catalog.Resolve(key_);
            if (all.empty()) return Fail(Missing(key_)), false;
            for (const CatalogAsset* asset : all) {
                if (Accepts(asset->type)) wanted_.push_back(asset);
            }
        }
        std::vector<const CatalogBundle*> bundles;
        // Dependencies only have their bundles brought into the cache; just the wanted assets are
        // decoded. Each bundle is listed once, so two assets in one bundle do not join its
        // download twice or count its size twice.
        for (const CatalogAsset* asset : catalog.WithDependencies(wanted_)) {
            const CatalogBundle* bundle = catalog.FindBundle(asset->bundle);
            if (std::find(bundles.begin(), bundles.end(), bundle) == bundles.end()) bundles.push_back(bundle);
        }
        RequireBundles(bundles);
        return true;
    }

    std::string key_;
    std::vector<AssetType> accepted_;
    bool single_;
    std::vector<const CatalogAsset*> wanted_;
    std::vector<std::string> held_;
    std::vector<std::shared_ptr<void>> loaded_;
    Assets::PerAsset perAsset_;
};

glm::vec3 kOrigin(0.0f);
// glm takes w first, so this is the identity rotation.
glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

// Copies of a template, made when the operation completes so that a cancel leaves none.
struct CopyRequest {
    int count = 1;
    Ref<Transform> parent;
    bool hasParent = false;
    bool hasPose = false;
    bool worldSpace = false;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};

    std::vector<Ref<SceneObject>> Make(const ObjectTemplate& original) const {
        // Looked up when the copies are made, not when they were asked for, as the parent may have
        // been destroyed while the asset loaded.
        Transform* under = parent.Get();  // a destroyed parent counts as none
        std::vector<Ref<SceneObject>> copies;
        copies.reserve(static_cast<std::size_t>(count));
        try {
            for (int i = 0; i < count; ++i) {
                SceneObject* made = nullptr;
                // A pose takes precedence over worldSpace. The world-space case makes the copy
                // without a parent and attaches it afterwards; with no living parent it falls
                // through to the plain case.
                if (hasPose) {
                    made = &original.Instantiate(under, position, rotation);
                } else if (worldSpace && under != nullptr) {
                    made = &original.Instantiate(nullptr);
                    made->GetTransform().SetParent(under, true);
                } else {
                    made = &original.Instantiate(under);
                }
                copies.emplace_back(made);
            }
        } catch (...) {
            // All or nothing: if the third of five copies throws, the first two are destroyed
            // before the error goes on. The test skips copies that something else has already
            // destroyed.
            for (const Ref<SceneObject>& copy : copies) {
                if (copy) DestroyImmediate(*copy.Get());
            }
            throw;
        }
        return copies;
    }
};

// Copies a template that the caller already has. The job sets no release action, so releasing the
// operation drops its result but leaves the copies in the scene. A count of 0 succeeds with an
// empty list.
class InstantiateTemplateJob : public Job {
public:
    InstantiateTemplateJob(std::shared_ptr<OperationState> state, std::shared_ptr<const ObjectTemplate> original,
                           CopyRequest request)
        : Job(std::move(state)), original_(std::move(original)), request_(std::move(request)) {}
    void Step() override {
        if (!original_) return Fail("Cannot instantiate a missing template");
        if (request_.count < 0) return Fail("Cannot instantiate a negative number of copies");
        Succeed(std::any());
    }
    void BeforeComplete() override { State().result = std::any(request_.Make(*original_)); }

private:
    std::shared_ptr<const ObjectTemplate> original_;
    CopyRequest request_;
};

// Loads a template by key and makes one copy when the operation completes. Copy and template
// reference are tied together: releasing the operation, directly or through ReleaseInstance,
// destroys the copy and gives the reference back.
class InstantiateKeyJob : public LoadJob {
public:
    InstantiateKeyJob(std::shared_ptr<OperationState> state, std::string key, CopyRequest request)
        : LoadJob(std::move(state), std::move(key), AssetTypesOf<ObjectTemplate>::kTypes, true),
          request_(std::move(request)) {}
    void BeforeComplete() override {
        auto original = std::static_pointer_cast<ObjectTemplate>(LoadedObjects().front());
        Ref<SceneObject> copy = request_.Make(*original).front();
        State().result = std::any(copy);
        // Lets ReleaseInstance find the operation from the object alone, and keeps the state alive
        // even if the caller drops its handle.
        Sys().instances[copy.InstanceId()] = StatePtr();
        auto releaseTemplate = ReleaseAction();
        State().onRelease = [copy, releaseTemplate] {
            Sys().instances.erase(copy.InstanceId());
            // The copy may have been destroyed by other code; the template reference must go back
            // all the same.
            if (copy) Destroy(*copy.Get());
            releaseTemplate();
        };
    }

protected:
    // Leaves the result empty on purpose; BeforeComplete fills it in with the copy.
    void Loaded() override { Succeed(std::any()); }

private:
    CopyRequest request_;
};

// Loads a scene asset and then builds its objects over several steps, so that a large scene does
// not stall one frame. Until asset_ is set each step is the ordinary load; Loaded then creates the
// scene, and later steps only build.
class SceneJob : public LoadJob {
public:
    SceneJob(std::shared_ptr<OperationState> state, std::string key, LoadSceneMode mode)
        : LoadJob(std::move(state), std::move(key), AssetTypesOf<SceneAsset>::kTypes, true), mode_(mode) {}
    void Step() override {
        if (!asset_) {
            LoadJob::Step();
            return;
        }
        Build();
    }
    // The scene exists from the first building step, so a cancel half-way must unload it. It goes
    // before the asset reference, and clearing the pointer prevents a second unload.
    void GiveBack() override {
        if (scene_ != nullptr && scene_->IsLoaded()) SceneManager::UnloadScene(*scene_);
        scene_ = nullptr;
        LoadJob::GiveBack();
    }
    void BeforeComplete() override {
        State().result = std::any(scene_);
        auto releaseScene = ReleaseAction();
        State().onRelease = [scene = scene_, releaseScene] {
            if (scene != nullptr && scene->IsLoaded()) SceneManager::UnloadScene(*scene);
            releaseScene();
        };
    }

protected:
    float DownloadShare() const override { return 0.5f; }
    void Loaded() override {
        asset_ = std::static_pointer_cast<SceneAsset>(LoadedObjects().front());
        scene_ = &SceneManager::LoadScene(asset_->Name(), mode_);
        // At least 1, so that a scene without objects does not divide by zero in Build.
        total_ = std::max<std::size_t>(1, asset_->ObjectCount());
        Build();
    }

private:
    void Build() {
        std::size_t builtThisStep = 0;
        // The budget is tested before each root, and a root is not split, so a step may go past
        // it. With a budget of 50 and roots of 40 objects, a step would build two of them.
        while (next_ < asset_->Roots().size() && builtThisStep < Assets::kSceneObjectsPerFrame) {
            const ObjectTemplate& root = asset_->Roots()[next_++];
            SceneObject& object = root.Instantiate(nullptr);
            SceneManager::MoveObjectToScene(object, *scene_);
            builtThisStep += root.ObjectCount();
            built_ += root.ObjectCount();
        }
        // The second half of the progress: 30 of 120 objects built gives 0.5 + 0.5 * 0.25 = 0.625.
        SetProgress(0.5f + 0.5f * static_cast<float>(built_) / static_cast<float>(total_));
        if (next_ == asset_->Roots().size()) Succeed(std::any());
    }

    LoadSceneMode mode_;
    std::shared_ptr<SceneAsset> asset_;
    Scene* scene_ = nullptr;
    std::size_t next_ = 0;
    std::size_t built_ = 0;
    std::size_t total_ = 1;
};

}  // namespace

// Forgets the catalogue and its initialisation, so the next operation that needs them starts with
// the new settings. Loaded assets and hooks stay as they are.
void Assets::Configure(AssetSettings settings) {
    System& sys = Sys();
    sys.settings = std::move(settings);
    sys.catalog.reset();
    sys.init.reset();
}

const AssetSettings& Assets::Settings() { return Sys().settings; }
void Assets::AddRequestHook(RequestHook hook) { Sys().hooks.push_back(std::move(hook)); }
std::size_t Assets::RequestHookCount() { return Sys().hooks.size(); }
bool Assets::IsInitialized() { return Sys().catalog.has_value(); }
const ContentCatalog* Assets::Catalog() { return Sys().catalog ? &*Sys().catalog : nullptr; }
AssetTestControls& Assets::TestControls() { return Sys().controls; }

AssetOperation Assets::InitializeAsync() {
    System& sys = Sys();
    if (sys.catalog) {
        auto state = NewState();
        state->done = true;
        state->status = OperationStatus::Succeeded;
        state->progress = 1.0f;
        state->result = std::any(true);
        return AssetOperation(state);
    }
    // Callers that arrive during a running initialisation get the same state, so releasing one
    // such handle ends it for all of them. A failed one is replaced by a new attempt.
    if (sys.init && !sys.init->done) return AssetOperation(sys.init);
    AssetOperation op = Start<InitializeJob>();
    sys.init = op.State();
    return op;
}

AssetOperationT<std::int64_t> Assets::GetDownloadSizeAsync(const std::string& keyOrLabel) {
    return AssetOperationT<std::int64_t>(Start<DownloadSizeJob>(keyOrLabel));
}

AssetOperation Assets::DownloadDependenciesAsync(const std::string& keyOrLabel) {
    return Start<DownloadJob>(keyOrLabel);
}

AssetOperation Assets::LoadAssetUntyped(const std::string& key, std::span<const AssetType> accepted, Wrap wrap) {
    auto job = std::make_unique<LoadJob>(NewState(), key, accepted, true);
    // Set before Start, which may run the whole load inside the call.
    job->wrap = std::move(wrap);
    return Start(std::move(job));
}

AssetOperation Assets::LoadAssetsUntyped(const std::string& keyOrLabel, std::span<const AssetType> accepted,
                                         WrapList wrap, PerAsset perAsset) {
    auto job = std::make_unique<LoadJob>(NewState(), keyOrLabel, accepted, false);
    job->wrapList = std::move(wrap);
    job->SetPerAsset(std::move(perAsset));
    return Start(std::move(job));
}

AssetOperationT<Ref<SceneObject>> Assets::InstantiateAsync(const std::string& key, Transform* parent,
                                                          const glm::vec3& position, const glm::quat& rotation) {
    // The flags are, in order, hasParent, hasPose and worldSpace; with a pose set, Make does not
    // look at worldSpace.
    CopyRequest request{1, Ref<Transform>(parent), parent != nullptr, true, true, position, rotation};
    return AssetOperationT<Ref<SceneObject>>(Start<InstantiateKeyJob>(key, request));
}

AssetOperationT<Ref<SceneObject>> Assets::InstantiateAsync(const std::string& key, Transform* parent,
                                                          bool instantiateInWorldSpace) {
    CopyRequest request{1, Ref<Transform>(parent), parent != nullptr, false, instantiateInWorldSpace, kOrigin, kIdentity};
    return AssetOperationT<Ref<SceneObject>>(Start<InstantiateKeyJob>(key, request));
}

AssetOperationT<std::vector<Ref<SceneObject>>> Assets::InstantiateAsync(std::shared_ptr<const ObjectTemplate> original,
                                                                       int count, Transform* parent,
                                                                       const glm::vec3& position,
                                                                       const glm::quat& rotation) {
    CopyRequest request{count, Ref<Transform>(parent), parent != nullptr, true, true, position, rotation};
    return AssetOperationT<std::vector<Ref<SceneObject>>>(Start<InstantiateTemplateJob>(std::move(original), request));
}

AssetOperationT<std::vector<Ref<SceneObject>>> Assets::InstantiateAsync(std::shared_ptr<const ObjectTemplate> original,
                                                                       int count, Transform* parent) {
    CopyRequest request{count, Ref<Transform>(parent), parent != nullptr, false, false, kOrigin, kIdentity};
    return AssetOperationT<std::vector<Ref<SceneObject>>>(Start<InstantiateTemplateJob>(std::move(original), request));
}

// Works only for copies made by key; for other objects, or a copy released before, it returns
// false and changes nothing.
bool Assets::ReleaseInstance(SceneObject& instance) {
    System& sys = Sys();
    auto it = sys.instances.find(instance.InstanceId());
    if (it == sys.instances.end()) return false;
    Release(AssetOperation(it->second));
    return true;
}

AssetOperationT<Scene*> Assets::LoadSceneAsync(const std::string& key, LoadSceneMode mode) {
    return AssetOperationT<Scene*>(Start<SceneJob>(key, mode));
}

// Ends an operation in either state. A pending one loses its job and its handlers and fails with
// the released error; a completed one runs its release action. Releasing the same operation again
// changes nothing, because it is done and its action is gone.
void Assets::Release(const AssetOperation& operation) {
    RequireMainThread("Assets::Release");
    if (!operation.IsValid()) throw InvalidOperation("Release of an invalid asset operation handle");
    OperationState& state = *operation.State();
    // The release action may drop other owners of the state, such as the entry in instances, while
    // it is still in use here.
    std::shared_ptr<OperationState> keep = operation.State();
    if (!state.done) {
        // Pending: stop the work and give back what it took; no completion follows.
        auto& jobs = Sys().jobs;
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j->StatePtr().get() == &state; });
        if (it != jobs.end()) {
            std::unique_ptr<Job> owned = std::move(*it);
            jobs.erase(it);
            owned->GiveBack();
        }
        state.status = OperationStatus::Failed;
        state.error = AssetOperationError::kReleased;
        state.completionHandlers.clear();
    } else if (state.onRelease) {
        // Moved out before the call, so that the action cannot run twice, even if it leads back to
        // this operation.
        std::function<void()> undo = std::move(state.onRelease);
        undo();
    }
    state.released = true;
    state.onCancel = nullptr;
    state.result.reset();
    if (!state.done) {
        state.done = true;
        // No completion handlers run, but whoever waits on finished must still be woken.
        Guarded([&] { state.finished.Invoke(); });
    }
}

int Assets::ReferenceCount(const std::string& key) {
    auto it = Sys().assets.find(key);
    return it == Sys().assets.end() ? 0 : it->second.refs;
}

int Assets::BuildCount(const std::string& key) {
    auto it = Sys().builds.find(key);
    return it == Sys().builds.end() ? 0 : it->second;
}

void Assets::Update() {
    System& sys = Sys();
    if (sys.updating) return;
    RunJobs(nullptr);
    // Counted after the pass, so jobs finished in this pass carry the number of the frame they ran
    // in.
    ++sys.frame;
}

// Drives the pump and the jobs until the operation is done or the limit has passed. The frame
// count stands still meanwhile, so other operations keep their latency. An operation that the test
// controls hold back runs into the limit, and a limit of 0 only asks whether it is done.
bool Assets::WaitFor(const AssetOperation& operation, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::shared_ptr<OperationState>& state = operation.State();
    while (!state->done) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        WebRequestPump::Main().Wait(kWaitSlice);
        RunJobs(state);
    }
    return true;
}

// Bundle bytes taken in so far, those of failed downloads included; catalogue and hash texts are
// not counted.
std::uint64_t Assets::ReceivedBytes() { return Sys().receivedBytes; }

void Assets::Reset() {
    System& sys = Sys();
    // Moved out first, then given back and destroyed while the old state still exists, because the
    // jobs reach into its downloads and assets.
    auto jobs = std::move(sys.jobs);
    for (auto& job : jobs) job->GiveBack();
    jobs.clear();
    for (auto& [name, download] : sys.downloads) {
        if (download->request) download->request->Dispose();
        FinishDownload(*download, false, kCancelledError);
    }
    // The frame hook is still registered, and handles from before the reset may still be held, so
    // the flag and the id counter carry over: one hook, and no id given out twice.
    const bool hooked = sys.hooked;
    const std::uint64_t nextId = sys.nextId;
    sys = System();
    sys.hooked = hooked;
    sys.nextId = nextId;
}

}  // namespace Engine
