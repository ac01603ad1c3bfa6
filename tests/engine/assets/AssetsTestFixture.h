#pragma once
// A signed content directory in a temporary folder, served by the loopback content server, and
// the asset system configured against it with a cache folder of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/assets/AssetCache.h"
#include "engine/assets/Assets.h"
#include "tools/content/ContentBuilder.h"
#include "tools/content/ContentServer.h"

namespace Engine::Testing {

class AssetsTestFixture : public ::testing::Test {
public:
    static constexpr const char* kCatalogRequested = "catalog_0.json";
    static constexpr const char* kVersion = "103501671";

protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes the content (catalogue "catalog_<kVersion>") and starts serving it.
    void Publish(const Tools::ContentBuilder& builder);
    /// Configures the asset system against the server (or a folder) with the rewrite hook that
    /// turns the requested catalogue name into the published one.
    void ConfigureRemote(int timeoutSeconds = 0);
    void ConfigureFolder();
    /// ConfigureRemote with at most maxQueuedBytes of received bytes waiting for the cache writer.
    void ConfigureRemoteWithQueueBound(std::size_t maxQueuedBytes);
    /// Steps frames until done() or 10 s pass; returns done().
    bool StepUntil(const std::function<bool()>& done);
    bool StepUntilDone(const AssetOperation& operation) { return StepUntil([&] { return operation.IsDone(); }); }
    /// Files left in the cache's bundle folder.
    std::vector<std::string> CachedFiles() const;
    /// Those of them that are temporary files (a download's bytes so far).
    std::size_t CachedParts() const;
    std::size_t RequestsContaining(const std::string& fragment) const;

    std::filesystem::path dir_;
    std::filesystem::path content_;
    std::filesystem::path cache_;
    Tools::SigningKey key_ = Tools::SigningKey::Generate();
    std::unique_ptr<Tools::ContentServer> server_;
};

/// Three bundles: "ui.bundle" (a template and a texture), "code.bundle" (two byte assets under
/// the "hot" label) and "big.bundle" (about 3 MB of bytes under "client"), plus a scene.
Tools::ContentBuilder SampleContent();

}  // namespace Engine::Testing
