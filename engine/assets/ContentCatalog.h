#pragma once
// The catalogue of a content root: every asset (key, name, type, labels, bundle, dependencies)
// and every bundle (file name, size, SHA-256). Stored as "catalog_<version>.json" beside its
// signed ".hash" file (CatalogSignature). The version inside the signed bytes is the one the file
// name asks for, so that an older signed release served under a newer name is told apart. Parsing checks everything a later step relies on, so a
// parsed catalogue never names a bundle that could leave the cache folder or a key it lacks.
//
//     Engine::ContentCatalog catalog;
//     std::string error;
//     if (!Engine::ContentCatalog::TryParse(jsonText, catalog, error)) fail(error);
//     for (const Engine::CatalogBundle* bundle : catalog.BundlesFor("client")) fetch(bundle->name);
//
// JSON form (members in this order):
//   {"formatVersion": 1, "version": "103501671",
//    "bundles": [{"name": "core.bundle", "size": 1234, "sha256": "<64 hex>"}, ...],
//    "assets":  [{"key": "ui/icon", "name": "icon", "type": "texture", "labels": ["client"],
//                 "bundle": "core.bundle", "dependencies": ["ui/atlas"], "size": 56,
//                 "sha256": "<64 hex>"}, ...]}
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/AssetType.h"

namespace Engine {

struct CatalogBundle {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
};

struct CatalogAsset {
    std::string key;
    /// The asset's own name (the module loader pairs code and symbols by it).
    std::string name;
    AssetType type = AssetType::Bytes;
    std::vector<std::string> labels;
    std::string bundle;
    std::vector<std::string> dependencies;
    /// Size and SHA-256 (lower-case hex) of the asset's own bytes, so that a consumer that runs
    /// the bytes (the module loader) can check exactly what it runs.
    std::uint64_t size = 0;
    std::string sha256;
};

class ContentCatalog {
public:
    static constexpr int kFormatVersion = 1;
    static constexpr std::size_t kMaxBundleNameLength = 128;

    static bool TryParse(std::string_view json, ContentCatalog& out, std::string& error);
    /// The version a catalogue file name asks for: the text after the last '_' of its stem
    /// ("catalog_dev_103501671.json" asks for "103501671"); empty when there is none.
    static std::string VersionOfName(std::string_view fileName);
    std::string Serialize() const;

    /// Building: bundles first, then the assets that name them. Bad entries throw
    /// std::invalid_argument with the reason.
    void AddBundle(CatalogBundle bundle);
    void AddAsset(CatalogAsset asset);

    /// The code version the catalogue was built for; empty in a catalogue made without one.
    const std::string& Version() const { return version_; }
    void SetVersion(std::string version) { version_ = std::move(version); }

    const std::vector<CatalogBundle>& Bundles() const { return bundles_; }
    const std::vector<CatalogAsset>& Assets() const { return assets_; }
    const CatalogAsset* FindAsset(std::string_view key) const;
    const CatalogBundle* FindBundle(std::string_view name) const;

    /// The asset with this key, else every asset carrying this label, in catalogue order.
    std::vector<const CatalogAsset*> Resolve(std::string_view keyOrLabel) const;
    /// The bundles those assets and all their dependencies live in, each once, in catalogue order.
    std::vector<const CatalogBundle*> BundlesFor(std::string_view keyOrLabel) const;
    /// The assets with their dependencies first (each once), the order to load them in.
    std::vector<const CatalogAsset*> WithDependencies(const std::vector<const CatalogAsset*>& assets) const;

    /// One plain file name: letters, digits, '.', '_' and '-', not starting with '.'.
    static bool IsSafeBundleName(std::string_view name);

private:
    void CheckDependencies() const;

    std::string version_;
    std::vector<CatalogBundle> bundles_;
    std::vector<CatalogAsset> assets_;
    std::unordered_map<std::string, std::size_t> bundleIndex_;
    std::unordered_map<std::string, std::size_t> assetIndex_;
};

}  // namespace Engine
