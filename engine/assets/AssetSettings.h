#pragma once
// Where the asset system finds its content and how it trusts it; given to Assets::Configure
// before the first operation.
//
//     Engine::AssetSettings settings;
//     settings.contentRoot = server.BaseUrl();            // or a local folder
//     settings.catalogName = "catalog_0.json";            // request hooks may rewrite it
//     settings.publicKeyHex = configuredKey;               // the catalogue signer's public key
//     Engine::Assets::Configure(settings);
#include <filesystem>
#include <string>

namespace Engine {

struct AssetSettings {
    static constexpr int kDefaultMaxConcurrentDownloads = 4;

    /// An http(s) address or a local folder holding the catalogue and the bundles.
    std::string contentRoot;
    /// The catalogue's file name before request hooks; its ".hash" sits beside it.
    std::string catalogName = "catalog_0.json";
    /// Hex Ed25519 public key that the catalogue's signature must verify against.
    std::string publicKeyHex;
    /// Empty: the "content" folder in Application::CacheFolder().
    std::filesystem::path cacheFolder;
    /// Per-request time-out in seconds for catalogue and bundle requests (0: none).
    int requestTimeoutSeconds = 0;
    int maxConcurrentDownloads = kDefaultMaxConcurrentDownloads;
};

}  // namespace Engine
