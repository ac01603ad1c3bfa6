/*
 * Drives the Assets interface from start to end: sample content is published to a folder, served
 * over HTTP or read as a local root, and then downloaded, loaded, instantiated and released.
 * Remote operations advance as the tests step the frame loop, while those on a local folder finish
 * within the call unless the test controls delay them. Expected sizes come from the published
 * files, and what really happened is read from the server's request log, the received byte count
 * and the files in the cache. Several tests configure again over the same cache folder to play a
 * new run. Releasing a handle ends its use, so results and errors are read before it.
 */
#include "engine/assets/Assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "AssetsTestFixture.h"
#include "engine/assets/CatalogSignature.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/LogCapture.h"
#include "engine/core/SceneManager.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A component for the sample content to name. It records what its field held when Awake ran, which
// shows whether loading fills in fields before or after that call.
class AssetsTestProbe : public Component {
public:
    float speed = 0.0f;
    // -1 means that Awake has not run; a speed of 2.5 is stored as 25, so the check compares whole
    // numbers.
    int awakeSeenSpeedTimes10 = -1;
    void Awake() override { awakeSeenSpeedTimes10 = static_cast<int>(speed * 10); }
};

// Registration happens in the initialiser of a namespace-level constant, so the type is known
// before any test builds a template that names it.
const bool kProbeRegistered = [] {
    ComponentRegistry::Register<AssetsTestProbe>("AssetsTestProbe").Field("speed", &AssetsTestProbe::speed);
    return true;
}();

class AssetsTest : public Testing::AssetsTestFixture {
protected:
    // Publishing anew for each test lets a test edit, cut or delete the published files without
    // affecting the next one.
    void SetUp() override {
        AssetsTestFixture::SetUp();
        Publish(Testing::SampleContent());
    }
    std::int64_t DownloadSize(const std::string& label) {
        auto size = Assets::GetDownloadSizeAsync(label);
        EXPECT_TRUE(StepUntilDone(size));
        EXPECT_TRUE(size.Succeeded()) << size.Error();
        // The result is copied out first because the handle is no longer valid once it is
        // released.
        std::int64_t bytes = size.Result();
        Assets::Release(size);
        return bytes;
    }
    // Taken from the published file and not from the catalogue, so a wrong size in the catalogue
    // would show.
    std::uint64_t BundleSize(const std::string& name) { return fs::file_size(content_ / name); }
};

TEST_F(AssetsTest, DownloadSizeDropsToZeroAfterADownloadAndASecondRunFetchesNoBundle) {
    ConfigureRemote();
    // The label "client" covers these two bundles and "hot" covers code.bundle, so downloading one
    // label must leave the size of the other unchanged.
    const std::uint64_t clientBytes = BundleSize("ui.bundle") + BundleSize("big.bundle");
    EXPECT_EQ(DownloadSize("client"), static_cast<std::int64_t>(clientBytes));
    EXPECT_EQ(DownloadSize("hot"), static_cast<std::int64_t>(BundleSize("code.bundle")));
    // One asset costs its whole bundle, since bundles are fetched as a unit.
    EXPECT_EQ(DownloadSize("ui/icon"), static_cast<std::int64_t>(BundleSize("ui.bundle")));

    auto download = Assets::DownloadDependenciesAsync("client");
    ASSERT_TRUE(StepUntilDone(download));
    ASSERT_TRUE(download.Succeeded()) << download.Error();
    EXPECT_EQ(download.GetDownloadStatus().totalBytes, clientBytes);
    EXPECT_EQ(download.GetDownloadStatus().downloadedBytes, clientBytes);
    // Equal to the bundle bytes alone: the catalogue and its hash file were fetched as well but
    // are not counted here.
    EXPECT_EQ(Assets::ReceivedBytes(), clientBytes);
    Assets::Release(download);
    EXPECT_EQ(DownloadSize("client"), 0);
    EXPECT_EQ(DownloadSize("hot"), static_cast<std::int64_t>(BundleSize("code.bundle")));

    // A new run with the same cache: nothing to download, and no bundle is requested.
    server_->ClearRequestLog();
    // Configuring again stands for a restart. The received byte count starts from 0 again, while
    // the cache folder keeps its files.
    ConfigureRemote();
    EXPECT_EQ(DownloadSize("client"), 0);
    auto again = Assets::DownloadDependenciesAsync("client");
    ASSERT_TRUE(StepUntilDone(again));
    EXPECT_TRUE(again.Succeeded());
    EXPECT_EQ(RequestsContaining(".bundle"), 0u);
    EXPECT_EQ(Assets::ReceivedBytes(), 0u);
    EXPECT_EQ(RequestsContaining("catalog_103501671.json"), 0u);  // the cached catalogue matched its hash
    // With nothing to fetch, progress has to read 1 and not the result of dividing zero by zero.
    EXPECT_EQ(again.PercentComplete(), 1.0f);
}

TEST_F(AssetsTest, ProgressNeverGoesBackwardsAndEndsAtOne) {
    ConfigureRemote();
    // Slows the transfer so that it spreads over many frames; at full speed there might be too few
    // samples between 0 and 1.
    server_->SetThrottle(8 * 1024 * 1024);
    auto download = Assets::DownloadDependenciesAsync("client");
    std::vector<float> seen;
    std::uint64_t lastBytes = 0;
    bool bytesMonotonic = true;
    // The condition doubles as the sampler: it records progress on each poll before asking whether
    // the download is done, so the finished state is sampled too.
    ASSERT_TRUE(StepUntil([&] {
        seen.push_back(download.PercentComplete());
        bytesMonotonic = bytesMonotonic && download.GetDownloadStatus().downloadedBytes >= lastBytes;
        lastBytes = download.GetDownloadStatus().downloadedBytes;
        return download.IsDone();
    }));
    ASSERT_TRUE(download.Succeeded()) << download.Error();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(bytesMonotonic);
    // At least three samples must lie strictly between the ends; a jump from 0 to 1 would also
    // count as sorted.
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](float p) { return p > 0.0f && p < 1.0f; }), 2);
    EXPECT_EQ(download.PercentComplete(), 1.0f);
}

TEST_F(AssetsTest, RequestHooksRewriteEveryCatalogueAndBundleRequestTheServerSees) {
    ConfigureRemote();
    std::vector<std::string> hookSaw;
    // Added before the first operation. The catalogue is fetched when the download asks for it, so
    // this hook sees those requests too.
    Assets::AddRequestHook([&](WebRequest& request) {
        hookSaw.push_back(request.Url());
        request.SetUrl(request.Url() + "?via=hook");
    });
    auto download = Assets::DownloadDependenciesAsync("hot");
    ASSERT_TRUE(StepUntilDone(download));
    ASSERT_TRUE(download.Succeeded()) << download.Error();
    // The order matters as well: the hash file comes first, then the catalogue it describes, then
    // the bundle.
    const auto paths = server_->RequestedPaths();
    EXPECT_EQ(paths, (std::vector<std::string>{"/catalog_103501671.hash?via=hook", "/catalog_103501671.json?via=hook",
                                               "/code.bundle?via=hook"}));
    ASSERT_EQ(hookSaw.size(), 3u);
    // This hook already sees the name with 103501671, although a different one was configured, so
    // a hook added earlier has rewritten it.
    EXPECT_TRUE(hookSaw[0].ends_with("/catalog_103501671.hash"));  // hooks run in the order added

    // Without the rewrite the requested name does not exist.
    Assets::Reset();
    // Configured by hand after Reset has dropped the hooks, so the requested name goes out
    // unchanged and the server answers 404 for catalog_0.hash.
    Assets::Configure({.contentRoot = server_->BaseUrl(), .catalogName = kCatalogRequested,
                       .publicKeyHex = key_.PublicKeyHex(), .cacheFolder = cache_});
    auto init = Assets::InitializeAsync();
    ASSERT_TRUE(StepUntilDone(init));
    EXPECT_EQ(init.Error(), "Failed to fetch catalog_0.hash: HTTP 404 Not Found");
}

TEST_F(AssetsTest, TamperedCatalogueOrBundleIsRefusedAndLeavesNothingInTheCache) {
    const std::string json = [&] {
        std::ifstream file(content_ / "catalog_103501671.json");
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    struct Case {
        const char* name;
        std::function<void()> tamper;
        const char* label;
        std::string error;
    };
    // Each case breaks one step of the chain and leaves the earlier ones intact, so the message
    // shows which check refused it. The errors are prefixes, because the text after "10 of "
    // depends on the size of the sample bundle.
    const Case cases[] = {
        {"catalogue edited", [&] { std::ofstream(content_ / "catalog_103501671.json") << json << " "; }, "hot",
         "Catalogue hash mismatch"},
        {"catalogue re-hashed, signature kept",
         [&] {
             // A trailing space keeps the JSON valid but changes its hash, so parsing alone would
             // not notice the edit.
             std::string edited = json + " ";
             std::ofstream(content_ / "catalog_103501671.json") << edited;
             std::ifstream in(content_ / "catalog_103501671.hash");
             std::string sha, signature;
             in >> sha >> signature;
             // The new hash matches the edited catalogue, so the hash check passes and the old
             // signature, made for other bytes, is what fails.
             std::ofstream(content_ / "catalog_103501671.hash") << Sha256::HexOf(edited) << "\n" << signature << "\n";
         },
         "hot", "Catalogue signature is not valid"},
        {"bundle edited", [&] { std::ofstream(content_ / "code.bundle", std::ios::in | std::ios::out) << "X"; }, "hot",
         "Failed to download bundle code.bundle: Bundle code.bundle failed its integrity check (SHA-256 mismatch)"},
        {"bundle cut short", [&] { fs::resize_file(content_ / "code.bundle", 10); }, "hot",
         "Failed to download bundle code.bundle: Bundle code.bundle is incomplete (10 of "},
        {"bundle missing", [&] { fs::remove(content_ / "code.bundle"); }, "hot",
         "Failed to download bundle code.bundle: HTTP 404 Not Found"},
        {"catalogue malformed but signed",
         [&] {
             // The hash and signature below are made for this text, so both checks pass and the
             // parser has to refuse the name that climbs out of the folder.
             const std::string bad = R"({"formatVersion":1,"bundles":[{"name":"../x","size":1,"sha256":")" +
                                     std::string(64, 'a') + R"("}],"assets":[]})";
             std::ofstream(content_ / "catalog_103501671.json") << bad;
             std::ofstream(content_ / "catalog_103501671.hash")
                 << CatalogSignature{Sha256::HexOf(bad), key_.SignHex(bad)}.ToText();
         },
         "hot", "Malformed catalogue: Unsafe bundle name \"../x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: an empty cache forces a real fetch, publishing undoes the previous
        // case's damage, and the tampering comes before configuring, so that the client meets the
        // damaged content from its first request.
        fs::remove_all(cache_);
        Publish(Testing::SampleContent());
        c.tamper();
        ConfigureRemote();
        auto download = Assets::DownloadDependenciesAsync(c.label);
        ASSERT_TRUE(StepUntilDone(download));
        EXPECT_EQ(download.Status(), OperationStatus::Failed);
        EXPECT_TRUE(download.Error().starts_with(c.error)) << download.Error();
        // In the bundle cases the catalogue itself is good, so this is about bundle files: neither
        // an entry nor a part may stay behind.
        EXPECT_TRUE(CachedFiles().empty()) << CachedFiles().front();
        Assets::Release(download);
    }
}

TEST_F(AssetsTest, ADamagedCachedBundleIsReportedAndFetchedAgain) {
    ConfigureRemote();
    auto first = Assets::DownloadDependenciesAsync("hot");
    ASSERT_TRUE(StepUntilDone(first));
    ASSERT_TRUE(first.Succeeded()) << first.Error();
    Assets::Release(first);
    // The label needed one bundle, so the first name is the cached code.bundle; at() throws if the
    // download left no file.
    const fs::path cached = cache_ / AssetCache::kBundleFolder / CachedFiles().at(0);
    const std::string warning = "Cached bundle code.bundle failed its check; it is fetched again";
    // Measured before the damage, since it is later compared with the bytes fetched again.
    const std::uintmax_t size = fs::file_size(cached);

    // Cut short: the download notices at once.
    fs::resize_file(cached, size - 1);
    // Created before the new run starts, so that the warning falls inside the capture.
    LogCapture shortened;
    ConfigureRemote();
    auto again = Assets::DownloadDependenciesAsync("hot");
    ASSERT_TRUE(StepUntilDone(again));
    EXPECT_TRUE(again.Succeeded()) << again.Error();
    Assets::Release(again);
    EXPECT_TRUE(shortened.Contains(LogLevel::Warning, warning));
    // The full size and not 1 byte: a damaged entry is fetched from the start, not topped up.
    EXPECT_EQ(Assets::ReceivedBytes(), size);

    // Same length, other bytes: the load finds it, says so, and the next download fetches it.
    { std::fstream(cached, std::ios::in | std::ios::out | std::ios::binary).put('X'); }
    LogCapture overwritten;
    ConfigureRemote();
    // The size still matches, so the damage comes out when the load reads the content. That load
    // fails instead of repairing the entry, and the failure is what clears the way for the next
    // try.
    auto load = Assets::LoadAssetsAsync<TextAsset>("hot");
    ASSERT_TRUE(StepUntilDone(load));
    EXPECT_EQ(load.Error(), "Bundle code.bundle in the cache is damaged; it will be downloaded again");
    EXPECT_TRUE(overwritten.Contains(LogLevel::Warning, warning));
    // The same call without configuring again: the damaged entry must be gone from the running
    // client's view of the cache too.
    auto retry = Assets::LoadAssetsAsync<TextAsset>("hot");
    ASSERT_TRUE(StepUntilDone(retry));
    EXPECT_TRUE(retry.Succeeded()) << retry.Error();
    Assets::Release(retry);
}

TEST_F(AssetsTest, AnInterruptedDownloadFailsCleanAndTheRetrySucceeds) {
    ConfigureRemote();
    // The fault applies to one request, so the retry gets the whole reply.
    server_->AddFault({.pathContains = "big.bundle", .truncateAfterBytes = 100000, .count = 1});
    auto first = Assets::DownloadDependenciesAsync("client");
    ASSERT_TRUE(StepUntilDone(first));
    EXPECT_EQ(first.Status(), OperationStatus::Failed);
    EXPECT_TRUE(first.Error().starts_with("Failed to download bundle big.bundle: ")) << first.Error();
    // Only the cut bundle's bytes stay, for the retry to go on from; the cancelled ones leave nothing.
    EXPECT_LE(CachedParts(), 1u);
    Assets::Release(first);

    auto retry = Assets::DownloadDependenciesAsync("client");
    ASSERT_TRUE(StepUntilDone(retry));
    EXPECT_TRUE(retry.Succeeded()) << retry.Error();
    // One entry each for ui.bundle and big.bundle, whether it was finished in the first attempt or
    // in the second.
    EXPECT_EQ(CachedFiles().size(), 2u);
    for (const std::string& file : CachedFiles()) EXPECT_FALSE(file.ends_with(AssetCache::kPartSuffix)) << file;
    EXPECT_EQ(DownloadSize("client"), 0);
}

TEST_F(AssetsTest, UnreachableServerAndTimeOutFailWithAClearMessage) {
    ConfigureRemote();
    server_->Stop();  // the port is closed now
    auto init = Assets::InitializeAsync();
    ASSERT_TRUE(StepUntilDone(init));
    EXPECT_TRUE(init.Error().starts_with("Failed to fetch catalog_103501671.hash: Couldn't connect")) << init.Error();

    // The old server was stopped, so a new one serves the same folder, and it is started before
    // ConfigureRemote points the client at it.
    server_ = std::make_unique<Tools::ContentServer>(content_);
    server_->Start();
    ConfigureRemote(1);
    // The reply is held back for 3 s, longer than the limit of 1 passed to ConfigureRemote, so the
    // request times out before any bytes arrive.
    server_->AddFault({.pathContains = "code.bundle", .delay = 3s, .count = 1});
    auto download = Assets::DownloadDependenciesAsync("hot");
    ASSERT_TRUE(StepUntilDone(download));
    EXPECT_EQ(download.Error(), "Failed to download bundle code.bundle: Request timeout");
    EXPECT_TRUE(CachedFiles().empty());
}

TEST_F(AssetsTest, LoadsCountReferencesAndReleaseFreesTheAssetAtZero) {
    ConfigureFolder();  // a local folder root works the same way and completes at once
    auto first = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    // No frame has been stepped: with a local folder the load is done when the call returns.
    ASSERT_TRUE(first.IsDone());
    ASSERT_TRUE(first.Succeeded()) << first.Error();
    auto second = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    // Two loads give two handles that are released separately, although both lead to the same
    // asset.
    EXPECT_FALSE(first == second);
    EXPECT_EQ(first.Result(), second.Result());  // one underlying asset
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 2);
    // Counts how often the asset was built, not how often it was loaded: two loads share one
    // build. After the count has dropped to 0, the third load below builds it again and makes this
    // 2.
    EXPECT_EQ(Assets::BuildCount("ui/menu"), 1);
    Assets::Release(first);
    EXPECT_FALSE(first.IsValid());
    // A second release of the same handle throws, and the count stays at 1, so it cannot take away
    // the reference held by the other handle.
    EXPECT_THROW(Assets::Release(first), InvalidOperation);
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 1);
    Assets::Release(second);
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 0);
    // Calls from another thread are refused with an exception. The join keeps this check finished
    // before the next load starts.
    std::thread([] { EXPECT_THROW(Assets::LoadAssetAsync<ObjectTemplate>("ui/menu"), InvalidOperation); }).join();
    auto third = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    EXPECT_EQ(Assets::BuildCount("ui/menu"), 2);
    Assets::Release(third);

    std::vector<std::string> names;
    // The callback runs once per asset carrying the label. The names can be compared right after
    // the call because the folder root completes at once.
    auto code = Assets::LoadAssetsAsync<TextAsset>("hot", [&](const std::shared_ptr<TextAsset>& asset) {
        names.push_back(asset->Name());
    });
    ASSERT_TRUE(code.Succeeded()) << code.Error();
    EXPECT_EQ(names, (std::vector<std::string>{"GameCode.Data.dll", "GameCode.Data.pdb"}));
    EXPECT_EQ(code.Result().front()->Text(), "image of GameCode.Data.dll");
    auto texture = Assets::LoadAssetAsync<Texture>("ui/icon");
    ASSERT_TRUE(texture.Succeeded()) << texture.Error();
    EXPECT_EQ(texture.Result()->Width(), 4);

    struct Case {
        const char* name;
        // The common operation type lets one table hold loads with different result types, since
        // only their status and error are read.
        AssetOperation op;
        std::string error;
    };
    // The operations start while the table is being built, so the loop below just inspects
    // finished failures.
    const Case cases[] = {
        {"missing key", Assets::LoadAssetAsync<ObjectTemplate>("ui/none"), "No asset or label is named \"ui/none\""},
        {"wrong type", Assets::LoadAssetAsync<ObjectTemplate>("ui/icon"),
         "Asset ui/icon is of type texture, which cannot be loaded as requested"},
        {"missing label", Assets::LoadAssetsAsync<TextAsset>("nolabel"), "No asset or label is named \"nolabel\""},
        {"missing size key", Assets::GetDownloadSizeAsync("nolabel"), "No asset or label is named \"nolabel\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.op.IsDone());
        EXPECT_EQ(c.op.Status(), OperationStatus::Failed);
        EXPECT_EQ(c.op.Error(), c.error);
    }
}

TEST_F(AssetsTest, TestControlsDelayHoldAndFailCompletions) {
    ConfigureFolder();
    auto& controls = Assets::TestControls();
    // With a latency of 2, the load is still pending after one frame and must be done after three.
    controls.SetLatencyFrames(2);
    auto delayed = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    int completions = 0;
    delayed.OnCompleted([&](const auto&) { ++completions; });
    EXPECT_FALSE(delayed.IsDone());
    FrameLoop::Step(1.0f / 60);
    EXPECT_FALSE(delayed.IsDone());
    FrameLoop::Step(1.0f / 60);
    FrameLoop::Step(1.0f / 60);
    EXPECT_TRUE(delayed.IsDone());
    // Still 1 although another frame ran: the callback fires at completion and not on every later
    // frame.
    EXPECT_EQ(completions, 1);

    controls.SetHoldCompletions(true);
    auto held = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    // Five frames outlast the latency of 2 that is still set, so what keeps the load pending is
    // the hold.
    for (int i = 0; i < 5; ++i) FrameLoop::Step(1.0f / 60);
    EXPECT_FALSE(held.IsDone());
    EXPECT_FALSE(held.WaitForCompletion(50ms));  // held by hand is held for blocking waits too
    // Lifting the hold does not complete the load by itself here; the frame stepped next delivers
    // it.
    controls.ReleaseHeld();
    FrameLoop::Step(1.0f / 60);
    EXPECT_TRUE(held.Succeeded());

    // Clears the latency and the hold as well, so the errors below can be read without stepping a
    // frame.
    controls.Reset();
    // Without a message the key fails as if it did not exist; with one, as on the next line, that
    // text becomes the error.
    controls.FailKey("ui/menu");
    controls.FailKey("hot/GameCode.Data.dll", "disk on fire");
    EXPECT_EQ(Assets::LoadAssetAsync<ObjectTemplate>("ui/menu").Error(), "No asset or label is named \"ui/menu\"");
    EXPECT_EQ(Assets::LoadAssetAsync<TextAsset>("hot/GameCode.Data.dll").Error(), "disk on fire");
    controls.Reset();
    controls.FailNextDownloads(1);
    // Empties the cache so that the bundle has to be fetched; a cached copy would leave no
    // download to fail.
    fs::remove_all(cache_);
    auto failed = Assets::DownloadDependenciesAsync("hot");
    EXPECT_EQ(failed.Error(), "Failed to download bundle code.bundle: Injected download failure");
    // The injected failure was for one download, so the same request now goes through.
    auto ok = Assets::DownloadDependenciesAsync("hot");
    EXPECT_TRUE(ok.Succeeded()) << ok.Error();
}

TEST_F(AssetsTest, ReleasingAPendingLoadStopsItWithoutCompletion) {
    ConfigureRemote();
    // Keeps the large bundle from arriving within the ten frames below; the release has to hit a
    // load that is still pending.
    server_->SetThrottle(1024 * 1024);
    auto load = Assets::LoadAssetAsync<TextAsset>("data/big");
    int completions = 0;
    int finished = 0;
    load.OnCompleted([&](const auto&) { ++completions; });
    // The two notifications differ: OnCompleted stands for an outcome, while Finished also fires
    // when the operation is given up. A release midway must therefore give 0 and 1.
    Subscription s = load.Finished().Subscribe([&] { ++finished; });
    for (int i = 0; i < 10; ++i) FrameLoop::Step(1.0f / 60);
    ASSERT_FALSE(load.IsDone());
    Assets::Release(load);
    // More frames run after the release, so that a completion arriving late would be counted.
    for (int i = 0; i < 10; ++i) FrameLoop::Step(1.0f / 60);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Assets::ReferenceCount("data/big"), 0);
    for (const std::string& file : CachedFiles()) EXPECT_EQ(file.find(".part"), std::string::npos) << file;
}

TEST_F(AssetsTest, InstantiatesTemplatesByKeyAndReleasesTheCopyWithTheTemplate) {
    ConfigureFolder();
    SceneObject& parent = SceneObject::Create("Parent");
    // Away from the origin, so that a world pose and a local one differ: the position (1, 1, 1)
    // taken as local would end up at (11, 1, 1). The quaternion's first number is w, so it means
    // no rotation.
    parent.GetTransform().SetPosition({10, 0, 0});
    auto op = Assets::InstantiateAsync("ui/menu", &parent.GetTransform(), glm::vec3(1, 1, 1), glm::quat(1, 0, 0, 0));
    ASSERT_TRUE(op.Succeeded()) << op.Error();
    Ref<SceneObject> copy = op.Result();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetTransform().Parent(), &parent.GetTransform());
    EXPECT_EQ(copy->GetTransform().Position(), glm::vec3(1, 1, 1));  // a world pose
    auto* probe = copy->GetComponent<AssetsTestProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->speed, 2.5f);
    EXPECT_EQ(probe->awakeSeenSpeedTimes10, 25);  // fields were in place before Awake
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 1);

    // Releasing the copy also gives up the operation that made it: the handle becomes invalid and
    // the template's count drops to 0 right away.
    EXPECT_TRUE(Assets::ReleaseInstance(*copy));
    EXPECT_FALSE(op.IsValid());
    EXPECT_EQ(Assets::ReferenceCount("ui/menu"), 0);
    FrameLoop::Step(1.0f / 60);
    // The reference turns false once the object is destroyed, which is checked after a frame has
    // run.
    EXPECT_FALSE(copy);
    // The parent was not made through Assets, so the call returns false and does not throw.
    EXPECT_FALSE(Assets::ReleaseInstance(parent));
}

TEST_F(AssetsTest, CopiesOfALoadedTemplateComeAtCompletionAndCancelMakesNone) {
    ConfigureFolder();
    auto load = Assets::LoadAssetAsync<ObjectTemplate>("ui/menu");
    ASSERT_TRUE(load.Succeeded());
    SceneObject& root = SceneObject::Create("Root");
    // Set after the template was loaded, so the load above finishes at once and just the copies
    // have to wait a frame.
    Assets::TestControls().SetLatencyFrames(1);
    auto copies = Assets::InstantiateAsync(load.Result(), 5, &root.GetTransform());
    // Nothing hangs under the root yet: the copies are made at completion and not when the call is
    // made.
    EXPECT_EQ(root.GetTransform().ChildCount(), 0u);
    auto cancelled = Assets::InstantiateAsync(load.Result(), 5, &root.GetTransform());
    cancelled.Cancel();
    // Cancelling finishes the operation at once and leaves the handle readable, unlike a release,
    // so its error can be checked.
    EXPECT_TRUE(cancelled.IsDone());
    EXPECT_EQ(cancelled.Error(), Assets::kCancelledError);
    StepUntilDone(copies);
    ASSERT_TRUE(copies.Succeeded()) << copies.Error();
    EXPECT_EQ(copies.Result().size(), 5u);
    // Two requests for five copies were made under this root, so 5 and not 10 shows that the
    // cancelled one made none.
    EXPECT_EQ(root.GetTransform().ChildCount(), 5u);
    // The template's own pose is the local pose under the parent.
    EXPECT_EQ(copies.Result()[0]->GetTransform().Find("Icon")->LocalPosition(), glm::vec3(1, 2, 3));

    load.Result()->SetActive(false);  // copies are born switched off
    // Switching off the loaded template changes the source itself, so a copy made from it now
    // starts inactive without being told to.
    auto inactive = Assets::InstantiateAsync(load.Result(), 1);
    StepUntilDone(inactive);
    EXPECT_FALSE(inactive.Result()[0]->ActiveSelf());
    Assets::Release(load);
}

TEST_F(AssetsTest, AdditiveSceneLoadReportsRisingProgressAndReleaseUnloadsIt) {
    ConfigureRemote();
    // An object that exists before the load, to show that an additive load leaves it alive.
    SceneObject& survivor = SceneObject::Create("Before");
    auto op = Assets::LoadSceneAsync("scene/scene_void", LoadSceneMode::Additive);
    std::vector<float> seen;
    ASSERT_TRUE(StepUntil([&] {
        seen.push_back(op.PercentComplete());
        return op.IsDone();
    }));
    ASSERT_TRUE(op.Succeeded()) << op.Error();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Asks for a sample in the upper half before the end, so progress must not jump from the
    // halfway mark straight to 1.
    EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](float p) { return p > 0.5f && p < 1.0f; }), 1);
    Scene* scene = op.Result();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->Name(), "scene_void");
    EXPECT_EQ(scene->RootObjects().size(), 150u);
    EXPECT_TRUE(survivor.IsAlive());  // additive: the other scene stays
    Assets::Release(op);
    // Read through the old pointer after the release, so this relies on the Scene object outliving
    // the unloading of its content.
    EXPECT_FALSE(scene->IsLoaded());
    EXPECT_EQ(Assets::ReferenceCount("scene/scene_void"), 0);

    // A scene that cannot be built fails and leaves no half-built scene behind.
    auto broken = Assets::LoadSceneAsync("scene/broken", LoadSceneMode::Additive);
    // A build failure arrives through the operation like a download error, so it is waited for in
    // the same way.
    ASSERT_TRUE(StepUntilDone(broken));
    EXPECT_EQ(broken.Status(), OperationStatus::Failed);
    // The message must name the component type that could not be found, so that the faulty content
    // can be traced.
    EXPECT_NE(broken.Error().find("NoSuchComponent"), std::string::npos) << broken.Error();
    Scene* left = SceneManager::FindScene("scene_broken");
    // Either result is accepted: no scene of that name, or one that is registered but not loaded.
    EXPECT_TRUE(left == nullptr || !left->IsLoaded());
    // The failed handle has not been released, yet the count is 0, so a failed load holds no
    // reference.
    EXPECT_EQ(Assets::ReferenceCount("scene/broken"), 0);
}

}  // namespace
}  // namespace Engine
