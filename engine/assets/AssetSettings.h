#pragma once
// Where the asset system finds its content and how it trusts it; given to Assets::Configure
// before the first operation.
//
//     Engine::AssetSettings settings;
//     settings.contentRoot = server.BaseUrl();            // or a local folder
//     settings.catalogName = "catalog_0.json";            // request hooks may rewrite it
//     settings.publicKeyHex = configuredKey;               // the catalogue signer's public key
//     Engine::Assets::Configure(settings);
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Engine {

struct AssetSettings {
    static constexpr int kDefaultMaxConcurrentDownloads = 4;
    static constexpr int kDefaultConnectTimeoutSeconds = 10;
    static constexpr int kDefaultLowSpeedBytesPerSecond = 1024;
    static constexpr int kDefaultLowSpeedSeconds = 15;
    static constexpr std::uint64_t kDefaultMaxCatalogBytes = 32ull << 20;
    static constexpr std::size_t kDefaultMaxQueuedDownloadBytes = 16u << 20;
    /// The ".hash" file holds two lines of hex; anything longer is not one.
    static constexpr std::uint64_t kMaxHashFileBytes = 4096;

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
    /// Longest wait for a connection to the content root, in seconds (0: libcurl's default).
    int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    /// A catalogue or bundle request that moves fewer than lowSpeedBytesPerSecond for
    /// lowSpeedSeconds in a row (waiting for the first byte included) fails as a time-out, so that
    /// a stalled server ends in the start-up's retry instead of a wait for ever (0: no limit).
    int lowSpeedBytesPerSecond = kDefaultLowSpeedBytesPerSecond;
    int lowSpeedSeconds = kDefaultLowSpeedSeconds;
    /// Largest catalogue taken in, in bytes; a longer one is refused as soon as the cap is passed.
    std::uint64_t maxCatalogBytes = kDefaultMaxCatalogBytes;
    int maxConcurrentDownloads = kDefaultMaxConcurrentDownloads;
    /// Bundle bytes received but not yet written to the cache, over all downloads; when that
    /// many wait, the downloads pause until the cache writer catches up.
    std::size_t maxQueuedDownloadBytes = kDefaultMaxQueuedDownloadBytes;
};

}  // namespace Engine
