#pragma once
// Controls for tests of the layers above the asset system: when finished operations complete
// (at once, after N frames, or when released by hand) and which faults to inject.
//
//     auto& controls = Engine::Assets::TestControls();
//     controls.SetLatencyFrames(2);            // completions arrive two frames after the work ends
//     controls.SetHoldCompletions(true);       // ... or only at ReleaseHeld()
//     controls.FailKey("fx/missing");          // loads of this key fail as if it were absent
//     controls.FailNextDownloads(1);           // the next bundle download fails
//     controls.SetHoldCacheWrites(true);       // received bundle bytes wait, the downloads pause
//     controls.SetAwaitDecodes(true);          // audio clips decoding on a worker are waited for
#include <chrono>
#include <map>
#include <string>

namespace Engine {

class AssetTestControls {
public:
    static constexpr const char* kInjectedDownloadFailure = "Injected download failure";

    void SetLatencyFrames(int frames) { latencyFrames_ = frames < 0 ? 0 : frames; }
    int LatencyFrames() const { return latencyFrames_; }
    void SetHoldCompletions(bool hold) { hold_ = hold; }
    bool HoldCompletions() const { return hold_; }
    /// Completes every operation held so far (also those waiting for frames).
    void ReleaseHeld() { ++releaseGeneration_; }
    unsigned ReleaseGeneration() const { return releaseGeneration_; }

    /// Loads of key fail with message, or as a missing key when message is empty.
    void FailKey(const std::string& key, const std::string& message = "") { failingKeys_[key] = message; }
    const std::map<std::string, std::string>& FailingKeys() const { return failingKeys_; }
    void FailNextDownloads(int count) { failingDownloads_ = count; }
    /// Spends one injected download failure when any is left.
    bool TakeDownloadFailure() { return failingDownloads_ > 0 && failingDownloads_-- > 0; }

    /// While true, downloaded bytes are not written to the cache, so the writer's queue fills.
    void SetHoldCacheWrites(bool hold) { holdCacheWrites_ = hold; }
    bool HoldCacheWrites() const { return holdCacheWrites_; }

    /// While true, a load step that finds its audio clip decoding on a worker waits for the
    /// worker (up to kAwaitDecodeLimit), so tests that step frames by hand see the load complete
    /// in a known frame.
    void SetAwaitDecodes(bool await) { awaitDecodes_ = await; }
    bool AwaitDecodes() const { return awaitDecodes_; }
    static constexpr std::chrono::seconds kAwaitDecodeLimit{10};

    void Reset() { *this = AssetTestControls(); }

private:
    int latencyFrames_ = 0;
    bool hold_ = false;
    unsigned releaseGeneration_ = 0;
    std::map<std::string, std::string> failingKeys_;
    int failingDownloads_ = 0;
    bool holdCacheWrites_ = false;
    bool awaitDecodes_ = false;
};

}  // namespace Engine
