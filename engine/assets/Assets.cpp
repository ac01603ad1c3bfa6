/*
 * Implements the control side of the asset system over the one shared state that Sys() returns:
 * settings, hooks, jobs, downloads and counts. Update and WaitFor both advance operations through
 * RunJobs, the first once per frame, the second in a loop until one operation is done. Release and
 * Reset go the other way and make jobs give back what they took.
 */
#include "engine/assets/Assets.h"

#include "engine/assets/AssetOperationError.h"
#include "engine/assets/AssetSystem.h"
#include "engine/web/WebRequestPump.h"

namespace Engine {

using namespace AssetsDetail;

namespace {

constexpr auto kWaitSlice = std::chrono::milliseconds(5);

}  // namespace

void Assets::Configure(AssetSettings settings) {
    AssetSystem& sys = Sys();
    sys.settings = std::move(settings);
    // A new queue bound takes effect with the next writer, once no download needs this one.
    if (std::none_of(sys.downloads.begin(), sys.downloads.end(), [](const auto& d) { return !d.second->done; })) {
        // The queue bound is passed only when a writer is constructed, so an unfinished download
        // keeps the old bound.
        ReleaseWriter();
    }
    sys.catalog.reset();
    sys.init.reset();
}

const AssetSettings& Assets::Settings() { return Sys().settings; }
void Assets::AddRequestHook(RequestHook hook) { Sys().hooks.push_back(std::move(hook)); }
std::size_t Assets::RequestHookCount() { return Sys().hooks.size(); }
bool Assets::IsInitialized() { return Sys().catalog.has_value(); }
const ContentCatalog* Assets::Catalog() { return Sys().catalog ? &*Sys().catalog : nullptr; }
AssetTestControls& Assets::TestControls() { return Sys().controls; }

bool Assets::ReleaseInstance(SceneObject& instance) {
    AssetSystem& sys = Sys();
    auto it = sys.instances.find(instance.InstanceId());
    if (it == sys.instances.end()) return false;
    Release(AssetOperation(it->second));
    return true;
}

// A pending operation ends as Failed with its completion handlers dropped; a finished one runs its
// undo step. Both lose their result and end up done and released.
void Assets::Release(const AssetOperation& operation) {
    RequireMainThread("Assets::Release");
    if (!operation.IsValid()) throw InvalidOperation("Release of an invalid asset operation handle");
    OperationState& state = *operation.State();
    // Keeps the state alive to the end, even if giving back or undoing drops the last other
    // reference.
    std::shared_ptr<OperationState> keep = operation.State();
    if (!state.done) {
        // Pending: stop the work and give back what it took; no completion follows.
        auto& jobs = Sys().jobs;
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j->StatePtr().get() == &state; });
        if (it != jobs.end()) {
            std::unique_ptr<Job> owned = std::move(*it);
            // Off the list before GiveBack, so code reached from there no longer finds this job.
            jobs.erase(it);
            owned->GiveBack();
        }
        state.status = OperationStatus::Failed;
        state.error = AssetOperationError::kReleased;
        state.completionHandlers.clear();
    } else if (state.onRelease) {
        // Moved out first, so the undo step cannot run twice.
        std::function<void()> undo = std::move(state.onRelease);
        undo();
    }
    state.released = true;
    state.onCancel = nullptr;
    state.result.reset();
    if (!state.done) {
        state.done = true;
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
    AssetSystem& sys = Sys();
    if (sys.updating) return;
    RunJobs(nullptr);
    ++sys.frame;
}

// The deadline is checked before each slice, so the wait can overrun: with a limit of 12 ms and
// full 5 ms slices it gives up at about 15 ms. A finished operation returns true even with a zero
// limit.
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

std::uint64_t Assets::ReceivedBytes() { return Sys().receivedBytes; }

std::uint64_t Assets::PeakQueuedDownloadBytes() {
    const AssetSystem& sys = Sys();
    return std::max<std::uint64_t>(sys.peakQueuedDownloadBytes, sys.writer ? sys.writer->PeakQueuedBytes() : 0);
}

void Assets::Reset() {
    AssetSystem& sys = Sys();
    auto jobs = std::move(sys.jobs);
    for (auto& job : jobs) job->GiveBack();
    jobs.clear();
    for (auto& [name, download] : sys.downloads) {
        if (download->request) download->request->Dispose();
        // Must precede the replacement of the state below, since aborting a stream needs the
        // current writer.
        FinishDownload(*download, false, kCancelledError);
    }
    const bool hooked = sys.hooked;
    const std::uint64_t nextId = sys.nextId;
    sys = AssetSystem();
    sys.hooked = hooked;
    sys.nextId = nextId;
}


}  // namespace Engine
