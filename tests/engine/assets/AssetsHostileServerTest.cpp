// The asset system against content servers that stall, never stop sending or send too much:
// every request ends with a clear error within its limits, and nothing is cached.
#include <gtest/gtest.h>

#include "AssetsTestFixture.h"
#include "tests/support/HostileHttpServer.h"

namespace Engine {
namespace {

using Testing::HostileHttpServer;

// Built by a function: GCC 12 misreads designated initializers of the string member in a table.
HostileHttpServer::Behaviour Behave(HostileHttpServer::Kind kind, std::string body = {}) {
    HostileHttpServer::Behaviour behaviour;
    behaviour.kind = kind;
    behaviour.body = std::move(body);
    return behaviour;
}

// Serves the published sample content through a server that can be told to misbehave on chosen
// paths, and answers normally on the others.
class AssetsHostileServerTest : public Testing::AssetsTestFixture {
protected:
    // 262144 bytes, small enough for an endless catalogue to pass it quickly.
    static constexpr std::uint64_t kCatalogCap = 256 * 1024;

    void SetUp() override {
        AssetsTestFixture::SetUp();
        Publish(Testing::SampleContent());
        hostile_ = std::make_unique<HostileHttpServer>(content_);
    }
    void TearDown() override {
        // The asset system is reset while the server still exists, so its requests are gone before
        // the server stops; the base fixture's cleanup follows last.
        Assets::Reset();
        hostile_->Stop();
        AssetsTestFixture::TearDown();
    }

    // Short limits, so that each attack ends in about a second.
    void ConfigureHostile() {
        // Tests configure again for each case, and the reset drops the state of the case before.
        Assets::Reset();
        AssetSettings settings{.contentRoot = hostile_->BaseUrl(),
                               .catalogName = kCatalogRequested,
                               .publicKeyHex = key_.PublicKeyHex(),
                               .cacheFolder = cache_};
        settings.lowSpeedSeconds = 1;
        settings.maxCatalogBytes = kCatalogCap;
        Assets::Configure(settings);
        // Requests for the name ending in 0 are redirected to the published version, so
        // catalog_0.hash is fetched as catalog_ plus kVersion plus .hash. The expected error texts
        // therefore carry the real version.
        Assets::AddRequestHook([](WebRequest& request) {
            std::string url = request.Url();
            for (const char* ext : {".json", ".hash"}) {
                const std::string from = std::string("catalog_0") + ext;
                // Other requests, such as those for bundles, contain neither name and keep their
                // URL.
                if (std::size_t at = url.find(from); at != std::string::npos) {
                    url.replace(at, from.size(), std::string("catalog_") + kVersion + ext);
                }
            }
            request.SetUrl(url);
        });
    }

    std::unique_ptr<HostileHttpServer> hostile_;
};

TEST_F(AssetsHostileServerTest, CatalogueAttacksEndInAClearErrorAndNothingIsCached) {
    struct Case {
        const char* name;
        const char* path;
        HostileHttpServer::Behaviour behaviour;
        std::string error;
    };
    // These names are used in the expected messages and, for the catalogue, to look for a cached
    // copy.
    const std::string hash = std::string("catalog_") + kVersion + ".hash";
    const std::string json = std::string("catalog_") + kVersion + ".json";
    // Each case disturbs one of the two files and leaves the other to be served normally, so a
    // catalogue case gets past the hash request first. The oversized hash is a single byte over
    // its limit, which pins the exact boundary.
    const std::vector<Case> cases = {
        {"silent hash", ".hash", Behave(HostileHttpServer::Kind::Silent), "Failed to fetch " + hash + ": Request timeout"},
        {"stalled catalogue",
         ".json",
         Behave(HostileHttpServer::Kind::StallAfterHeaders),
         "Failed to fetch " + json + ": Request timeout"},
        {"endless catalogue",
         ".json",
         Behave(HostileHttpServer::Kind::Endless),
         "Failed to fetch " + json + ": larger than " + std::to_string(kCatalogCap) + " bytes"},
        {"oversized hash",
         ".hash",
         Behave(HostileHttpServer::Kind::Body, std::string(AssetSettings::kMaxHashFileBytes + 1, 'a')),
         "Failed to fetch " + hash + ": larger than " + std::to_string(AssetSettings::kMaxHashFileBytes) + " bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostile_->Stop();
        // A new server starts without the behaviour set for the previous case. Configuring has to
        // follow, because it reads this server's base URL.
        hostile_ = std::make_unique<HostileHttpServer>(content_);
        hostile_->On(c.path, c.behaviour);
        ConfigureHostile();
        auto init = Assets::InitializeAsync();
        ASSERT_TRUE(StepUntilDone(init));
        EXPECT_EQ(init.Error(), c.error);
        EXPECT_FALSE(Assets::IsInitialized());
        // Refused as soon as the cap was passed: the endless server got rid of little.
        EXPECT_LT(hostile_->BytesSent(), 64u << 20);
        // The catalogue must not be left in the cache, where a later start could pick it up.
        EXPECT_FALSE(std::filesystem::exists(cache_ / AssetCache::kCatalogFolder / json));
    }
}

TEST_F(AssetsHostileServerTest, StalledBundleTimesOutAndLeavesNoPartInTheCache) {
    // The two kinds stall at different points, before any answer and after the headers, and both
    // have to end in the same timeout.
    for (auto kind : {HostileHttpServer::Kind::Silent, HostileHttpServer::Kind::StallAfterHeaders}) {
        hostile_->Stop();
        hostile_ = std::make_unique<HostileHttpServer>(content_);
        // Only the bundle stalls; the catalogue and its hash arrive normally, so initialization
        // succeeds and the error comes from the download.
        hostile_->On("code.bundle", {.kind = kind});
        ConfigureHostile();
        auto download = Assets::DownloadDependenciesAsync("hot");
        ASSERT_TRUE(StepUntilDone(download));
        EXPECT_EQ(download.Error(), "Failed to download bundle code.bundle: Request timeout");
        EXPECT_TRUE(CachedFiles().empty());
    }
    // The honest server still serves the same client afterwards.
    hostile_->Stop();
    hostile_ = std::make_unique<HostileHttpServer>(content_);
    ConfigureHostile();
    // The same bundle that timed out above now has to load, showing that the earlier failures left
    // nothing that blocks a retry.
    auto download = Assets::DownloadDependenciesAsync("hot");
    ASSERT_TRUE(StepUntilDone(download));
    EXPECT_TRUE(download.Succeeded()) << download.Error();
}

TEST_F(AssetsHostileServerTest, AnOlderSignedCatalogueUnderTheCurrentNameIsRefused) {
    namespace fs = std::filesystem;
    Tools::ContentBuilder::Output output;
    std::string error;
    const fs::path old = dir_ / "old";
    // The older catalogue is signed with the same key the client is configured with, so its
    // signature is valid and only the version can give it away.
    ASSERT_TRUE(Testing::SampleContent().TryWrite(old, Tools::ContentBuilder::CatalogBaseName("103501670", false), key_,
                                                  output, error))
        << error;
    const std::string current = std::string("catalog_") + kVersion;
    // Both files are replaced together, so the hash still belongs to the catalogue it is served
    // with. The published files already have these names, hence the overwrite option.
    for (const char* ext : {".json", ".hash"}) {
        fs::copy_file(old / (std::string("catalog_103501670") + ext), content_ / (current + ext),
                      fs::copy_options::overwrite_existing);
    }
    ConfigureHostile();
    auto init = Assets::InitializeAsync();
    ASSERT_TRUE(StepUntilDone(init));
    // The message names both versions: the one inside the catalogue and the one its file name
    // promised.
    EXPECT_EQ(init.Error(), "Catalogue " + current + ".json is of version 103501670, not the version " + kVersion +
                                " its name asks for");
    EXPECT_FALSE(fs::exists(cache_ / AssetCache::kCatalogFolder / (current + ".json")));
}

TEST_F(AssetsHostileServerTest, EndlessErrorBodyEndsAsItsStatus) {
    // A server error whose body never ends: the error text is kept short and the request ends.
    hostile_->On(".hash", {.kind = HostileHttpServer::Kind::Endless, .status = 500});
    ConfigureHostile();
    auto init = Assets::InitializeAsync();
    ASSERT_TRUE(StepUntilDone(init));
    // The status decides the message, not a timeout or a size limit, even though the body would
    // never have ended.
    EXPECT_EQ(init.Error(), std::string("Failed to fetch catalog_") + kVersion + ".hash: HTTP 500 Hostile");
    EXPECT_LT(hostile_->BytesSent(), 64u << 20);
}

}  // namespace
}  // namespace Engine
