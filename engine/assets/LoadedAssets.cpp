/*
 * Loads assets out of cached bundles and counts their users, so that a loaded asset is shared
 * instead of decoded again. Each loaded asset holds one reference on its bundle, taken when it is
 * built and given back when its own count reaches zero. The tables belong to the object Sys()
 * returns, and these functions take no lock themselves. A null result means failure, with the
 * reason in error and no reference kept.
 */
#include <fmt/format.h>

#include "engine/assets/AssetSystem.h"

namespace Engine::AssetsDetail {

namespace fs = std::filesystem;

// Reads a cached bundle, checking it again: a damaged cache entry is evicted, not trusted.
std::shared_ptr<BundleFile> AcquireBundle(const CatalogBundle& bundle, std::string& error) {
    AssetSystem& sys = Sys();
    // Looking the name up creates an entry when there is none, so both failure paths below erase
    // it again.
    LoadedBundle& loaded = sys.bundles[bundle.name];
    if (!loaded.file) {
        std::string bytes;
        if (!ReadWholeFile(sys.cache->PathOf(bundle), bytes) || Sha256::HexOf(bytes) != bundle.sha256) {
            Log::Warning(fmt::format(kDamagedCacheWarning, bundle.name));
            sys.cache->Evict(bundle);
            sys.bundles.erase(bundle.name);
            error = "Bundle " + bundle.name + " in the cache is damaged; it will be downloaded again";
            return nullptr;
        }
        auto file = std::make_shared<BundleFile>();
        // A parse failure does not evict the file: its bytes already match the catalogue's hash,
        // so fetching them again would bring the same content.
        if (!BundleFile::TryParse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), *file,
                                  error)) {
            sys.bundles.erase(bundle.name);
            error = "Bundle " + bundle.name + ": " + error;
            return nullptr;
        }
        loaded.file = std::move(file);
    }
    ++loaded.refs;
    return loaded.file;
}

// A cached copy of the wrong length is replaced by the download; say so, it is not a first fetch.
void WarnIfDamaged(const CatalogBundle& bundle) {
    std::error_code code;
    if (fs::exists(Sys().cache->PathOf(bundle), code)) Log::Warning(fmt::format(kDamagedCacheWarning, bundle.name));
}

void ReleaseBundle(const std::string& name) {
    AssetSystem& sys = Sys();
    auto it = sys.bundles.find(name);
    if (it != sys.bundles.end() && --it->second.refs <= 0) sys.bundles.erase(it);
}

// The shared_ptr<void> still destroys the real type, but a user must cast it back according to
// asset.type. A decoder that fails breaks out of the switch, and its error gets the asset's key in
// front.
std::shared_ptr<void> Decode(const CatalogAsset& asset, const std::vector<std::uint8_t>& data, std::string& error) {
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    switch (asset.type) {
        case AssetType::Template: {
            auto object = std::make_shared<ObjectTemplate>();
            if (ObjectTemplate::TryParse(text, *object, error)) return object;
            break;
        }
        case AssetType::Scene: {
            auto scene = std::make_shared<SceneAsset>();
            if (SceneAsset::TryParse(text, *scene, error)) return scene;
            break;
        }
        case AssetType::Text:
        case AssetType::Bytes:
            return std::make_shared<TextAsset>(asset.name, data);
        case AssetType::AudioClip: {
            auto clip = std::make_shared<AudioClip>();
            if (AudioClip::TryDecodeMp3(data, *clip, error)) return clip;
            break;
        }
        case AssetType::Texture: {
            auto texture = std::make_shared<Texture>();
            if (Texture::TryDecode(data, *texture, error)) return texture;
            break;
        }
    }
    error = "Asset " + asset.key + ": " + error;
    return nullptr;
}

std::shared_ptr<void> AcquireAsset(const CatalogAsset& asset, std::string& error) {
    AssetSystem& sys = Sys();
    if (auto it = sys.assets.find(asset.key); it != sys.assets.end()) {
        ++it->second.refs;
        return it->second.object;
    }
    // Dereferenced unchecked because AddAsset refuses an asset whose bundle is unknown; the asset
    // must therefore come from the current catalogue.
    const CatalogBundle& bundle = *sys.catalog->FindBundle(asset.bundle);
    std::shared_ptr<BundleFile> file = AcquireBundle(bundle, error);
    if (!file) return nullptr;
    const std::vector<std::uint8_t>* data = file->Find(asset.key);
    std::shared_ptr<void> object;
    if (data == nullptr) {
        error = "Bundle " + bundle.name + " does not hold asset " + asset.key;
    } else {
        object = Decode(asset, *data, error);
    }
    // AcquireBundle has already counted this asset as a user, so a failure must give that
    // reference back or the bundle would stay loaded.
    if (!object) {
        ReleaseBundle(bundle.name);
        return nullptr;
    }
    // Counts builds, not acquires: a shared hit returns earlier, and a release leaves the number
    // alone.
    ++sys.builds[asset.key];
    sys.assets[asset.key] = LoadedAsset{object, 1, bundle.name};
    return object;
}

void ReleaseAsset(const std::string& key) {
    AssetSystem& sys = Sys();
    auto it = sys.assets.find(key);
    if (it == sys.assets.end()) return;
    if (--it->second.refs > 0) return;
    // Copied because erasing the entry destroys the string. After two acquires, the first release
    // leaves refs at 1 and returns; the second gets here.
    const std::string bundle = it->second.bundle;
    sys.assets.erase(it);
    ReleaseBundle(bundle);
}

}  // namespace Engine::AssetsDetail
