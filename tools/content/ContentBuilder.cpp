/*
 * Collects assets into named bundles and writes them out as bundle files, a JSON catalogue and a
 * signature over that catalogue. Assets enter through Add, which checks each one, or through
 * TryLoadManifest, which reads a JSON manifest and calls Add for every entry. TryWrite then
 * serialises the bundles, records their sizes and hashes in the catalogue, and signs the catalogue
 * text last. Add reports bad input by throwing std::invalid_argument, while the two Try methods
 * turn it into false and an error text. Their results are built in locals and handed over on
 * success.
 */
#include "tools/content/ContentBuilder.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>

#include "engine/assets/BundleFile.h"
#include "engine/assets/CatalogSignature.h"
#include "engine/assets/ContentCatalog.h"
#include "engine/assets/Sha256.h"
#include "engine/audio/AudioClip.h"
#include "engine/web/Texture.h"

namespace Tools {
namespace {

namespace fs = std::filesystem;
using Engine::AssetType;

// Decodes the data just to prove that it can be decoded and drops the result; the original bytes
// are what gets bundled. Throws std::invalid_argument naming the asset's key.
void CheckData(const ContentSource& source) {
    std::string error;
    switch (source.type) {
        case AssetType::Template:
        case AssetType::Scene:
            if (!nlohmann::json::accept(source.data.begin(), source.data.end())) {
                throw std::invalid_argument("Asset " + source.key + " is not valid JSON");
            }
            break;
        case AssetType::Texture: {
            Engine::Texture texture;
            if (!Engine::Texture::TryDecode(source.data, texture, error)) {
                throw std::invalid_argument("Asset " + source.key + ": " + error);
            }
            break;
        }
        case AssetType::AudioClip: {
            Engine::AudioClip clip;
            if (!Engine::AudioClip::TryDecodeMp3(source.data, clip, error)) {
                throw std::invalid_argument("Asset " + source.key + ": " + error);
            }
            break;
        }
        // These have no format to check, so empty data passes too.
        case AssetType::Text:
        case AssetType::Bytes:
            break;
    }
}

// Writes a temporary file beside the target and renames it over the target, so a reader sees the
// old file or the complete new one. Being in the same folder keeps the rename within one file
// system, and the process id keeps two builders from sharing a temporary file.
bool WriteAtomically(const fs::path& path, const void* data, std::size_t size, std::string& error) {
    const fs::path temporary = path.string() + ".tmp" + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file || !file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)) || !file.flush()) {
            error = "Cannot write " + path.string();
            // A separate code, so a failed clean-up does not replace the error already reported.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code code;
    fs::rename(temporary, path, code);
    if (code) {
        error = "Cannot write " + path.string() + ": " + code.message();
        fs::remove(temporary, code);
        return false;
    }
    return true;
}

// The buffer takes the size the file system reports, so a read that comes up short returns false.
// An empty file gives an empty vector and true.
bool ReadFile(const fs::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::error_code code;
    bytes.resize(static_cast<std::size_t>(fs::file_size(path, code)));
    return !code && file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Manifest paths name files inside the manifest's folder or a search folder, never outside.
bool IsContainedRelative(const fs::path& path) {
    // An absolute path must go because folder / path would drop the folder and use the path alone.
    if (path.empty() || path.is_absolute()) return false;
    for (const fs::path& part : path) {
        // Compares whole components: "a..b" passes, while "a/../b" is refused even though it would
        // stay inside.
        if (part == "..") return false;
    }
    return true;
}

// "code/a.dll" gives "a.dll"; a key without a slash is its own name.
std::string DefaultName(const std::string& key) {
    std::size_t slash = key.find_last_of('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

// A missing member means an empty list. An item that is not a string throws, which TryLoadManifest
// reports as a manifest error.
std::vector<std::string> Texts(const nlohmann::json& entry, const char* member) {
    std::vector<std::string> texts;
    if (entry.contains(member)) {
        for (const auto& item : entry.at(member)) texts.push_back(item.get<std::string>());
    }
    return texts;
}

}  // namespace

// For version "7" this gives "catalog_7", or "catalog_dev_7" for development.
std::string ContentBuilder::CatalogBaseName(std::string_view version, bool development) {
    std::string name(kCatalogPrefix);
    if (development) name += kDevelopmentPrefix;
    name += version;
    return name;
}

void ContentBuilder::Add(const std::string& bundle, ContentSource source) {
    if (!Engine::ContentCatalog::IsSafeBundleName(bundle)) {
        throw std::invalid_argument("Unsafe bundle name \"" + bundle + "\"");
    }
    if (source.key.empty()) throw std::invalid_argument("An asset of bundle " + bundle + " has no key");
    // Keys must be unique across all bundles, not just within one, because the catalogue looks
    // assets up by key alone.
    for (const PendingBundle& pending : bundles_) {
        for (const ContentSource& asset : pending.assets) {
            if (asset.key == source.key) throw std::invalid_argument("Asset " + source.key + " is added twice");
        }
    }
    // The checks come before the builder changes, so a refused asset leaves it as it was.
    CheckData(source);
    if (source.name.empty()) source.name = DefaultName(source.key);
    for (PendingBundle& pending : bundles_) {
        if (pending.name == bundle) {
            pending.assets.push_back(std::move(source));
            return;
        }
    }
    bundles_.push_back({bundle, {}});
    bundles_.back().assets.push_back(std::move(source));
}

bool ContentBuilder::TryLoadManifest(const fs::path& manifest, const std::vector<fs::path>& searchFolders,
                                     ContentBuilder& out, std::string& error) {
    try {
        std::ifstream file(manifest);
        if (!file) throw std::invalid_argument("cannot open the manifest");
        const nlohmann::json document = nlohmann::json::parse(file);
        // The manifest's own folder comes first, so its file wins over one of the same name in a
        // search folder.
        std::vector<fs::path> folders{manifest.parent_path()};
        folders.insert(folders.end(), searchFolders.begin(), searchFolders.end());
        // Filled separately and moved to out at the end, so a manifest that fails halfway leaves
        // out untouched.
        ContentBuilder builder;
        for (const auto& bundle : document.at("bundles")) {
            const std::string bundleName = bundle.at("name").get<std::string>();
            for (const auto& entry : bundle.at("assets")) {
                ContentSource source;
                source.key = entry.at("key").get<std::string>();
                const fs::path relative = entry.at("file").get<std::string>();
                if (!IsContainedRelative(relative)) {
                    throw std::invalid_argument("file of " + source.key + " must be a relative path without \"..\"");
                }
                const std::string type = entry.at("type").get<std::string>();
                if (!Engine::TryParseAssetType(type, source.type)) {
                    throw std::invalid_argument("asset " + source.key + " has unknown type \"" + type + "\"");
                }
                // The fallback is the file name without its last extension, not the key:
                // "GameCode.Data.dll.bytes" gives "GameCode.Data.dll". Add's own fallback then
                // applies just when this name is empty.
                source.name = entry.value("name", relative.stem().string());
                source.labels = Texts(entry, "labels");
                source.dependencies = Texts(entry, "dependencies");
                bool found = false;
                for (const fs::path& folder : folders) {
                    // A file that exists but cannot be read does not end the search; the next
                    // folder is tried.
                    if (fs::is_regular_file(folder / relative) && ReadFile(folder / relative, source.data)) {
                        found = true;
                        break;
                    }
                }
                if (!found) throw std::invalid_argument("file " + relative.string() + " of " + source.key + " not found");
                builder.Add(bundleName, std::move(source));
            }
        }
        out = std::move(builder);
        return true;
    } catch (const std::exception& e) {
        // Catches JSON errors, file system errors and the refusals thrown by Add alike, and puts
        // the manifest's path in front.
        error = "Manifest " + manifest.string() + ": " + e.what();
        return false;
    }
}

bool ContentBuilder::TryWrite(const fs::path& outDir, const std::string& catalogBaseName, const SigningKey& key,
                              Output& output, std::string& error) const {
    // An unset key or an unsafe name is the caller's mistake and throws, unlike failures to write,
    // which return false.
    if (!key.IsSet()) throw std::invalid_argument("ContentBuilder::TryWrite needs a signing key");
    if (!Engine::ContentCatalog::IsSafeBundleName(catalogBaseName + ".json")) {
        throw std::invalid_argument("Unsafe catalogue name \"" + catalogBaseName + "\"");
    }
    std::error_code code;
    fs::create_directories(outDir, code);
    if (code) {
        error = "Cannot create " + outDir.string() + ": " + code.message();
        return false;
    }
    Output written;
    Engine::ContentCatalog catalog;
    try {
        // Bundles are written before the catalogue that lists them. After a failure, bundles
        // already written stay in outDir.
        for (const PendingBundle& bundle : bundles_) {
            Engine::BundleFile file;
            for (const ContentSource& asset : bundle.assets) file.Add(asset.key, asset.data);
            const std::vector<std::uint8_t> bytes = file.Serialize();
            const fs::path path = outDir / bundle.name;
            if (!WriteAtomically(path, bytes.data(), bytes.size(), error)) return false;
            written.bundleFiles.push_back(path);
            catalog.AddBundle({bundle.name, bytes.size(), Engine::Sha256::HexOf(bytes)});
        }
        // A second pass, so every bundle is in the catalogue before the assets that refer to it.
        for (const PendingBundle& bundle : bundles_) {
            for (const ContentSource& asset : bundle.assets) {
                catalog.AddAsset({asset.key, asset.name, asset.type, asset.labels, bundle.name, asset.dependencies,
                                  asset.data.size(), Engine::Sha256::HexOf(asset.data)});
            }
        }
        // Serialised once: the hash, the signature and the file must cover the same bytes.
        const std::string json = catalog.Serialize();
        Engine::CatalogSignature signature{Engine::Sha256::HexOf(json), key.SignHex(json)};
        const std::string hashText = signature.ToText();
        written.catalogFile = outDir / (catalogBaseName + ".json");
        written.hashFile = outDir / (catalogBaseName + ".hash");
        // The .hash file goes last, so it appears after everything it vouches for is in place.
        if (!WriteAtomically(written.catalogFile, json.data(), json.size(), error) ||
            !WriteAtomically(written.hashFile, hashText.data(), hashText.size(), error)) {
            return false;
        }
    } catch (const std::invalid_argument& e) {
        // Reached, for example, when an asset depends on a key that no bundle contains.
        error = e.what();
        return false;
    }
    written.publicKeyHex = key.PublicKeyHex();
    output = std::move(written);
    return true;
}

}  // namespace Tools
