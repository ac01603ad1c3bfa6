/*
 * Turns catalogue JSON into checked, indexed lists and back, and works out which assets and
 * bundles a key or label needs. Entries sit in two vectors in catalogue order, and two maps hold
 * positions in them, so vector and map must change together. TryParse feeds bundles, then assets,
 * through the same Add methods a builder calls, and checks dependencies last. BundlesFor chains
 * the lookups: Resolve, then WithDependencies, then a mark for each bundle met. Returned pointers
 * point into the vectors, so a later Add call may leave them dangling.
 */
#include "engine/assets/ContentCatalog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <stdexcept>
#include <unordered_set>

#include "engine/assets/Sha256.h"
#include "engine/core/JsonDepth.h"

namespace Engine {
namespace {

using Json = nlohmann::ordered_json;

// A missing member gives an empty list. An item that is not a string makes get throw, which
// TryParse reports as a malformed catalogue.
std::vector<std::string> ReadTexts(const Json& entry, const char* member) {
    std::vector<std::string> texts;
    if (!entry.contains(member)) return texts;
    for (const Json& item : entry.at(member)) texts.push_back(item.get<std::string>());
    return texts;
}

}  // namespace

// Neither kind of slash passes, and the test of the first character stops "." and "..", so a name
// cannot climb out of the folder it is joined to. The ranges are spelled out because std::isalnum
// would depend on the locale.
bool ContentCatalog::IsSafeBundleName(std::string_view name) {
    if (name.empty() || name.size() > kMaxBundleNameLength || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

void ContentCatalog::AddBundle(CatalogBundle bundle) {
    if (!IsSafeBundleName(bundle.name)) throw std::invalid_argument("Unsafe bundle name \"" + bundle.name + "\"");
    if (!Sha256::IsHex(bundle.sha256)) throw std::invalid_argument("Bundle " + bundle.name + " has no valid SHA-256");
    if (bundleIndex_.contains(bundle.name)) throw std::invalid_argument("Bundle " + bundle.name + " is listed twice");
    // The position is taken before the push: with two bundles stored, the third is indexed as 2.
    // All checks come earlier, so a rejected bundle changes nothing.
    bundleIndex_.emplace(bundle.name, bundles_.size());
    bundles_.push_back(std::move(bundle));
}

void ContentCatalog::AddAsset(CatalogAsset asset) {
    if (asset.key.empty()) throw std::invalid_argument("An asset has an empty key");
    if (!Sha256::IsHex(asset.sha256)) throw std::invalid_argument("Asset " + asset.key + " has no valid SHA-256");
    if (assetIndex_.contains(asset.key)) throw std::invalid_argument("Asset " + asset.key + " is listed twice");
    // BundlesFor looks this name up with at() and AcquireAsset dereferences FindBundle's result,
    // so the bundle must be there already. Dependencies are left to CheckDependencies, since an
    // asset may name one that is listed later.
    if (!bundleIndex_.contains(asset.bundle)) {
        throw std::invalid_argument("Asset " + asset.key + " names unknown bundle \"" + asset.bundle + "\"");
    }
    assetIndex_.emplace(asset.key, assets_.size());
    assets_.push_back(std::move(asset));
}

// Call this once all assets are in. WithDependencies follows dependency keys without a null check,
// so a catalogue built by hand needs them all present before it is asked. Cycles pass here; the
// walk copes with them.
void ContentCatalog::CheckDependencies() const {
    for (const CatalogAsset& asset : assets_) {
        for (const std::string& dependency : asset.dependencies) {
            if (!assetIndex_.contains(dependency)) {
                throw std::invalid_argument("Asset " + asset.key + " depends on unknown asset \"" + dependency + "\"");
            }
        }
    }
}

// Works on a local catalogue and moves it into out only at the end, so a failed parse leaves out
// as it was. Errors from the JSON library and from the Add methods arrive as exceptions and become
// the error text.
bool ContentCatalog::TryParse(std::string_view json, ContentCatalog& out, std::string& error) {
    try {
        if (!JsonDepth::Within(json)) {
            throw std::invalid_argument("nested deeper than " + std::to_string(JsonDepth::kMaxDepth) + " levels");
        }
        Json document = Json::parse(json);
        if (!document.is_object()) throw std::invalid_argument("not a JSON object");
        // A missing formatVersion reads as 0 and is refused like any other unsupported number.
        if (document.value("formatVersion", 0) != kFormatVersion) {
            throw std::invalid_argument("unsupported format version");
        }
        ContentCatalog catalog;
        catalog.version_ = document.value("version", std::string());
        for (const Json& entry : document.at("bundles")) {
            catalog.AddBundle({entry.at("name").get<std::string>(), entry.at("size").get<std::uint64_t>(),
                               entry.at("sha256").get<std::string>()});
        }
        for (const Json& entry : document.at("assets")) {
            CatalogAsset asset;
            asset.key = entry.at("key").get<std::string>();
            // An asset without a name of its own goes by its key.
            asset.name = entry.value("name", asset.key);
            const std::string type = entry.at("type").get<std::string>();
            if (!TryParseAssetType(type, asset.type)) {
                throw std::invalid_argument("Asset " + asset.key + " has unknown type \"" + type + "\"");
            }
            asset.labels = ReadTexts(entry, "labels");
            asset.bundle = entry.at("bundle").get<std::string>();
            asset.dependencies = ReadTexts(entry, "dependencies");
            asset.size = entry.at("size").get<std::uint64_t>();
            asset.sha256 = entry.at("sha256").get<std::string>();
            catalog.AddAsset(std::move(asset));
        }
        catalog.CheckDependencies();
        out = std::move(catalog);
        return true;
    } catch (const std::exception& e) {
        error = std::string("Malformed catalogue: ") + e.what();
        return false;
    }
}

// Throws when a dependency is unknown, before anything is written. The ordered JSON type keeps
// members in the order they are set here, so the same catalogue gives the same text; that matters
// because hash and signature cover the exact bytes.
std::string ContentCatalog::Serialize() const {
    CheckDependencies();
    Json document = Json::object();
    document["formatVersion"] = kFormatVersion;
    if (!version_.empty()) document["version"] = version_;
    Json bundles = Json::array();
    for (const CatalogBundle& bundle : bundles_) {
        // The JSON library reads a braced list of pairs that each start with a string as an
        // object, not as an array of arrays.
        bundles.push_back({{"name", bundle.name}, {"size", bundle.size}, {"sha256", bundle.sha256}});
    }
    document["bundles"] = std::move(bundles);
    Json assets = Json::array();
    for (const CatalogAsset& asset : assets_) {
        assets.push_back({{"key", asset.key},
                          {"name", asset.name},
                          {"type", std::string(ToString(asset.type))},
                          {"labels", asset.labels},
                          {"bundle", asset.bundle},
                          {"dependencies", asset.dependencies},
                          {"size", asset.size},
                          {"sha256", asset.sha256}});
    }
    document["assets"] = std::move(assets);
    return document.dump(1);
}

// The extension goes first, so only an underscore in the stem counts: "catalog_1.2.json" has the
// stem "catalog_1.2" and yields "1.2". Without a dot, find_last_of gives npos and the whole name
// is the stem.
std::string ContentCatalog::VersionOfName(std::string_view fileName) {
    const std::string_view stem = fileName.substr(0, fileName.find_last_of('.'));
    const std::size_t underscore = stem.find_last_of('_');
    return underscore == std::string_view::npos ? std::string() : std::string(stem.substr(underscore + 1));
}

const CatalogAsset* ContentCatalog::FindAsset(std::string_view key) const {
    auto it = assetIndex_.find(std::string(key));
    return it == assetIndex_.end() ? nullptr : &assets_[it->second];
}

const CatalogBundle* ContentCatalog::FindBundle(std::string_view name) const {
    auto it = bundleIndex_.find(std::string(name));
    return it == bundleIndex_.end() ? nullptr : &bundles_[it->second];
}

// A key wins over a label: if an asset has the key "client", assets labelled "client" are not
// looked at. No match gives an empty list, not an error.
std::vector<const CatalogAsset*> ContentCatalog::Resolve(std::string_view keyOrLabel) const {
    if (const CatalogAsset* asset = FindAsset(keyOrLabel)) return {asset};
    std::vector<const CatalogAsset*> found;
    for (const CatalogAsset& asset : assets_) {
        if (std::find(asset.labels.begin(), asset.labels.end(), keyOrLabel) != asset.labels.end()) {
            found.push_back(&asset);
        }
    }
    return found;
}

std::vector<const CatalogAsset*> ContentCatalog::WithDependencies(
    const std::vector<const CatalogAsset*>& assets) const {
    std::vector<const CatalogAsset*> ordered;
    std::unordered_set<const CatalogAsset*> seen;
    // Depth-first, dependencies before their users; a cycle is cut where it closes. The walk keeps
    // its own stack (asset, next dependency to visit), since a chain may be as long as the catalogue.
    std::vector<std::pair<const CatalogAsset*, std::size_t>> stack;
    for (const CatalogAsset* root : assets) {
        // Assets are marked when pushed, not when finished, which is what cuts a cycle: for A
        // needing B and B needing A, starting at A, the order is B, A. A root already reached
        // through an earlier one is skipped.
        if (!seen.insert(root).second) continue;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            // Both names refer into the top of the stack. The emplace_back below may move the
            // stack's memory, so next is advanced before it and neither name is used after it.
            auto& [asset, next] = stack.back();
            if (next == asset->dependencies.size()) {
                ordered.push_back(asset);
                stack.pop_back();
                continue;
            }
            const CatalogAsset* dependency = FindAsset(asset->dependencies[next++]);
            if (seen.insert(dependency).second) stack.emplace_back(dependency, 0);
        }
    }
    return ordered;
}

std::vector<const CatalogBundle*> ContentCatalog::BundlesFor(std::string_view keyOrLabel) const {
    // One flag per bundle position removes duplicates and restores catalogue order: assets that
    // touch bundles 2, 0 and 2 give 0, 2.
    std::vector<bool> used(bundles_.size(), false);
    for (const CatalogAsset* asset : WithDependencies(Resolve(keyOrLabel))) {
        used[bundleIndex_.at(asset->bundle)] = true;
    }
    std::vector<const CatalogBundle*> bundles;
    for (std::size_t i = 0; i < bundles_.size(); ++i) {
        if (used[i]) bundles.push_back(&bundles_[i]);
    }
    return bundles;
}

}  // namespace Engine
