#pragma once
// Builds a content directory: bundles ("<name>"), the catalogue "catalog_<version>.json" and its
// signed "catalog_<version>.hash". Sources come from code (Add) or from a manifest file, whose
// paths are relative to the manifest's folder or to extra search folders (the build tree's
// module binaries).
//
//     Tools::ContentBuilder builder;
//     builder.Add("core.bundle", {.key = "ui/icon", .type = Engine::AssetType::Texture, .data = png});
//     Tools::ContentBuilder::Output output;
//     if (!builder.TryWrite(outDir, Tools::ContentBuilder::CatalogBaseName("103501671", false), key, output, error)) ...
//
// Manifest: {"bundles": [{"name": "core.bundle", "assets": [{"key": "ui/icon", "file": "images/icon.png",
//            "type": "texture", "labels": ["client"], "dependencies": [], "name": "icon"}]}]}
// ("name" defaults to the file name without its last extension; "labels" and "dependencies" to none).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/AssetType.h"
#include "tools/content/SigningKey.h"

namespace Tools {

struct ContentSource {
    std::string key{};
    /// Empty: the key's last segment.
    std::string name{};
    Engine::AssetType type = Engine::AssetType::Bytes;
    std::vector<std::string> labels{};
    std::vector<std::string> dependencies{};
    std::vector<std::uint8_t> data{};
};

class ContentBuilder {
public:
    static constexpr std::string_view kCatalogPrefix = "catalog_";
    static constexpr std::string_view kDevelopmentPrefix = "dev_";

    struct Output {
        std::filesystem::path catalogFile;
        std::filesystem::path hashFile;
        std::vector<std::filesystem::path> bundleFiles;
        std::string publicKeyHex;
    };

    /// "catalog_<version>" or, for the development environment, "catalog_dev_<version>".
    static std::string CatalogBaseName(std::string_view version, bool development);

    /// Checks the asset as far as it can alone (key, bundle name, decodable data); bad input
    /// throws std::invalid_argument with the reason.
    void Add(const std::string& bundle, ContentSource source);

    static bool TryLoadManifest(const std::filesystem::path& manifest,
                                const std::vector<std::filesystem::path>& searchFolders, ContentBuilder& out,
                                std::string& error);

    /// Writes everything into outDir (created when missing). Each file is written to a temporary
    /// name and renamed, the hash file last, so a reader never sees a half-written directory.
    bool TryWrite(const std::filesystem::path& outDir, const std::string& catalogBaseName, const SigningKey& key,
                  Output& output, std::string& error) const;

private:
    struct PendingBundle {
        std::string name;
        std::vector<ContentSource> assets;
    };
    std::vector<PendingBundle> bundles_;
};

}  // namespace Tools
