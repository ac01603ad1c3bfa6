/*
 * Gives an asset test a temporary directory for published content and a cache, and removes it
 * afterwards. A test publishes a builder's bundles with the fixture's signing key, then configures
 * the asset system against either the loopback server or the content folder itself. Both routes
 * ask for a fixed catalogue name, which a request hook turns into the published one. Frames are
 * stepped by hand until a load finishes, and the cache folder and the server's request list show
 * what happened.
 */
#include "AssetsTestFixture.h"

#include <unistd.h>

#include <thread>

#include "../web/MediaFixtures.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Log.h"

namespace Engine::Testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// mkdtemp replaces the X's in place, so the pattern has to be a writable array. Only the root
// directory is created here; content_ and cache_ are just paths so far.
void AssetsTestFixture::SetUp() {
    Log::SetConsoleEnabled(false);
    char pattern[] = "/tmp/velto-assets-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    content_ = dir_ / "content";
    cache_ = dir_ / "cache";
}

// The asset system and the world are reset first, while the server and files they may draw on
// still exist. server_ is null when the test never published.
void AssetsTestFixture::TearDown() {
    Assets::Reset();
    FrameLoop::ResetWorld();
    if (server_) server_->Stop();
    fs::remove_all(dir_);
}

// ASSERT_TRUE returns from this method only, so the calling test runs on after a failed write.
// Later calls write into the same folder and keep the server that is already running.
void AssetsTestFixture::Publish(const Tools::ContentBuilder& builder) {
    Tools::ContentBuilder::Output output;
    std::string error;
    ASSERT_TRUE(builder.TryWrite(content_, Tools::ContentBuilder::CatalogBaseName(kVersion, false), key_, output, error))
        << error;
    if (!server_) {
        server_ = std::make_unique<Tools::ContentServer>(content_);
        server_->Start();
    }
}

namespace {

void AddCatalogRewrite() {
    Assets::AddRequestHook([](WebRequest& request) {
        std::string url = request.Url();
        for (const char* ext : {".json", ".hash"}) {
            const std::string from = std::string("catalog_0") + ext;
            // A URL ending in catalog_0.json comes out ending in catalog_103501671.json; one with
            // neither name passes through unchanged.
            if (std::size_t at = url.find(from); at != std::string::npos) {
                url.replace(at, from.size(), std::string("catalog_") + AssetsTestFixture::kVersion + ext);
            }
        }
        request.SetUrl(url);
    });
}

}  // namespace

// Needs an earlier Publish, because server_ is dereferenced unchecked.
void AssetsTestFixture::ConfigureRemote(int timeoutSeconds) {
    Assets::Reset();
    Assets::Configure({.contentRoot = server_->BaseUrl(),
                       .catalogName = kCatalogRequested,
                       .publicKeyHex = key_.PublicKeyHex(),
                       .cacheFolder = cache_,
                       .requestTimeoutSeconds = timeoutSeconds});
    AddCatalogRewrite();
}

void AssetsTestFixture::ConfigureRemoteWithQueueBound(std::size_t maxQueuedBytes) {
    ConfigureRemote();
    // Starts from the settings just applied and changes only the bound. There is no second Reset,
    // and the hook is not added again.
    AssetSettings settings = Assets::Settings();
    settings.maxQueuedDownloadBytes = maxQueuedBytes;
    Assets::Configure(settings);
}

void AssetsTestFixture::ConfigureFolder() {
    Assets::Reset();
    Assets::Configure({.contentRoot = content_.string(),
                       .catalogName = kCatalogRequested,
                       .publicKeyHex = key_.PublicKeyHex(),
                       .cacheFolder = cache_});
    AddCatalogRewrite();
}

bool AssetsTestFixture::StepUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The condition is tested before the first step, so one that already holds advances no frame.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        FrameLoop::Step(1.0f / 60.0f);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::vector<std::string> AssetsTestFixture::CachedFiles() const {
    std::vector<std::string> files;
    std::error_code code;
    // With the error code overload a missing folder yields an empty list instead of an exception.
    // The order of entries is unspecified.
    for (const auto& entry : fs::directory_iterator(cache_ / AssetCache::kBundleFolder, code)) {
        files.push_back(entry.path().filename().string());
    }
    return files;
}

std::size_t AssetsTestFixture::CachedParts() const {
    std::size_t count = 0;
    for (const std::string& file : CachedFiles()) count += file.ends_with(AssetCache::kPartSuffix);
    return count;
}

std::size_t AssetsTestFixture::RequestsContaining(const std::string& fragment) const {
    std::size_t count = 0;
    for (const std::string& path : server_->RequestedPaths()) count += path.find(fragment) != std::string::npos;
    return count;
}

Tools::ContentBuilder SampleContent() {
    Tools::ContentBuilder builder;
    const std::string menu = R"({"name":"Menu","components":[{"type":"AssetsTestProbe","fields":{"speed":2.5}}],
        "children":[{"name":"Icon","position":[1,2,3]}]})";
    builder.Add("ui.bundle", {.key = "ui/menu", .type = AssetType::Template, .labels = {"client"},
                              .dependencies = {"ui/icon"}, .data = {menu.begin(), menu.end()}});
    builder.Add("ui.bundle", {.key = "ui/icon", .type = AssetType::Texture, .data = MakePng(4, 4)});
    for (const char* name : {"GameCode.Data.dll", "GameCode.Data.pdb"}) {
        const std::string bytes = std::string("image of ") + name;
        builder.Add("code.bundle", {.key = std::string("hot/") + name, .name = name, .type = AssetType::Bytes,
                                    .labels = {"hot"}, .data = {bytes.begin(), bytes.end()}});
    }
    std::vector<std::uint8_t> big(3 * 1024 * 1024 + 11);
    // 31 is odd, so 256 consecutive bytes take 256 different values before the pattern repeats.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    builder.Add("big.bundle", {.key = "data/big", .type = AssetType::Bytes, .labels = {"client"}, .data = big});
    std::string scene = R"({"name":"scene_void","objects":[)";
    // Every object but the first is preceded by a comma, giving Root0 to Root149.
    for (int i = 0; i < 150; ++i) scene += std::string(i ? "," : "") + R"({"name":"Root)" + std::to_string(i) + R"("})";
    scene += "]}";
    builder.Add("scene.bundle", {.key = "scene/scene_void", .type = AssetType::Scene, .data = {scene.begin(), scene.end()}});
    const std::string broken = R"({"name":"scene_broken","objects":[{"name":"A"},
        {"name":"B","components":[{"type":"NoSuchComponent"}]}]})";
    builder.Add("scene.bundle", {.key = "scene/broken", .type = AssetType::Scene, .data = {broken.begin(), broken.end()}});
    return builder;
}

}  // namespace Engine::Testing
