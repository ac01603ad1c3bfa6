#include <fmt/format.h>

#include <condition_variable>
#include <mutex>

#include "engine/assets/AssetSystem.h"
#include "engine/core/FrameLoop.h"
#include "engine/tasks/TaskWaits.h"

namespace Engine::AssetsDetail {

namespace fs = std::filesystem;

// What a worker hands back from decoding one audio clip.
class DecodeSlot {
public:
    void Finish(std::shared_ptr<AudioClip> clip, std::string error) {
        {
            std::lock_guard lock(mutex_);
            clip_ = std::move(clip);
            error_ = std::move(error);
            done_ = true;
        }
        doneSignal_.notify_all();
    }
    bool IsDone() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    void WaitUntilDone(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        doneSignal_.wait_for(lock, limit, [this] { return done_; });
    }
    /// Once done: the clip, or null with the reason.
    std::shared_ptr<AudioClip> Take(std::string& error) {
        std::lock_guard lock(mutex_);
        error = std::move(error_);
        return std::move(clip_);
    }

private:
    std::mutex mutex_;
    std::condition_variable doneSignal_;
    bool done_ = false;
    std::shared_ptr<AudioClip> clip_;
    std::string error_;
};

// The main thread's record of a decode: it holds one reference to the bundle, which the clip
// takes over once a load adopts it.
struct AudioDecode {
    std::string key;
    std::string bundle;
    std::shared_ptr<DecodeSlot> slot = std::make_shared<DecodeSlot>();
    int waiters = 0;
};

namespace {

// The bundle file is held for its bytes until the worker is done with them.
Task<> DecodeOnWorker(std::shared_ptr<DecodeSlot> slot, std::shared_ptr<const BundleFile> file,
                      std::span<const std::uint8_t> bytes) {
    co_await SwitchToThreadPool();
    auto clip = std::make_shared<AudioClip>();
    std::string error;
    bool decoded = false;
    // Bytes from outside: whatever the decoder throws (out of memory, say) fails the load.
    try {
        decoded = AudioClip::TryDecodeMp3(bytes, *clip, error);
    } catch (const std::exception& e) {
        error = std::string("Could not decode the audio clip: ") + e.what();
    }
    file.reset();
    slot->Finish(decoded ? std::move(clip) : nullptr, std::move(error));
    FrameLoop::RequestEarlyFrame();
}

bool IsRegistered(const AudioDecode& decode) {
    auto it = Sys().decoding.find(decode.key);
    return it != Sys().decoding.end() && it->second.get() == &decode;
}

// The bundle, with one reference taken, and in data the asset's bytes in it; null (and no
// reference kept) when the bundle cannot be had or does not hold the asset.
std::shared_ptr<BundleFile> AcquireAssetBytes(const CatalogBundle& bundle, const std::string& key,
                                              const std::vector<std::uint8_t>*& data, std::string& error) {
    std::shared_ptr<BundleFile> file = AcquireBundle(bundle, error);
    if (!file) return nullptr;
    data = file->Find(key);
    if (data != nullptr) return file;
    error = "Bundle " + bundle.name + " does not hold asset " + key;
    ReleaseBundle(bundle.name);
    return nullptr;
}

// A newly made asset, holding the bundle reference its load took.
void Register(const std::string& key, std::shared_ptr<void> object, const std::string& bundle) {
    AssetSystem& sys = Sys();
    ++sys.builds[key];
    sys.assets[key] = LoadedAsset{std::move(object), 1, bundle};
}

std::shared_ptr<AudioDecode> StartDecode(const CatalogAsset& asset, std::string& error) {
    const CatalogBundle& bundle = *Sys().catalog->FindBundle(asset.bundle);
    const std::vector<std::uint8_t>* data = nullptr;
    std::shared_ptr<BundleFile> file = AcquireAssetBytes(bundle, asset.key, data, error);
    if (!file) return nullptr;
    auto decode = std::make_shared<AudioDecode>();
    decode->key = asset.key;
    decode->bundle = bundle.name;
    DecodeOnWorker(decode->slot, file, *data).Forget();
    return decode;
}

// The first load to find the decode done makes the asset; later ones find it loaded.
Acquired Adopt(const CatalogAsset& asset, AudioDecode& decode, std::string& error) {
    AssetSystem& sys = Sys();
    sys.decoding.erase(asset.key);
    std::string decodeError;
    std::shared_ptr<AudioClip> clip = decode.slot->Take(decodeError);
    if (!clip) {
        ReleaseBundle(decode.bundle);
        error = "Asset " + asset.key + ": " + decodeError;
        return {};
    }
    Register(asset.key, clip, decode.bundle);
    return {clip, DecodeWait()};
}

// Decoding takes many frames' time for a long clip: it runs on a worker, and the load completes
// at a later step on the main thread.
Acquired AcquireAudioClip(const CatalogAsset& asset, std::string& error) {
    AssetSystem& sys = Sys();
    auto it = sys.decoding.find(asset.key);
    if (it == sys.decoding.end()) {
        std::shared_ptr<AudioDecode> started = StartDecode(asset, error);
        if (!started) return {};
        it = sys.decoding.emplace(asset.key, std::move(started)).first;
    }
    std::shared_ptr<AudioDecode> decode = it->second;
    if (sys.controls.AwaitDecodes()) decode->slot->WaitUntilDone(AssetTestControls::kAwaitDecodeLimit);
    if (!decode->slot->IsDone()) return {nullptr, DecodeWait(decode)};
    return Adopt(asset, *decode, error);
}

}  // namespace

DecodeWait::DecodeWait(std::shared_ptr<AudioDecode> decode) : decode_(std::move(decode)) {
    if (decode_) ++decode_->waiters;
}

DecodeWait::~DecodeWait() {
    if (!decode_ || --decode_->waiters > 0 || !IsRegistered(*decode_)) return;
    // Nobody wants the clip any more: the worker's result is dropped when it arrives.
    Sys().decoding.erase(decode_->key);
    ReleaseBundle(decode_->bundle);
}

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
        case AssetType::AudioClip:
            error = "audio clips decode on a worker";  // AcquireAudioClip
            break;
        case AssetType::Texture: {
            auto texture = std::make_shared<Texture>();
            if (Texture::TryDecode(data, *texture, error)) return texture;
            break;
        }
    }
    error = "Asset " + asset.key + ": " + error;
    return nullptr;
}

Acquired AcquireAsset(const CatalogAsset& asset, std::string& error) {
    AssetSystem& sys = Sys();
    if (auto it = sys.assets.find(asset.key); it != sys.assets.end()) {
        ++it->second.refs;
        return {it->second.object, DecodeWait()};
    }
    if (asset.type == AssetType::AudioClip) return AcquireAudioClip(asset, error);
    const CatalogBundle& bundle = *sys.catalog->FindBundle(asset.bundle);
    const std::vector<std::uint8_t>* data = nullptr;
    std::shared_ptr<BundleFile> file = AcquireAssetBytes(bundle, asset.key, data, error);
    if (!file) return {};
    std::shared_ptr<void> object = Decode(asset, *data, error);
    if (!object) {
        ReleaseBundle(bundle.name);
        return {};
    }
    Register(asset.key, object, bundle.name);
    return {object, DecodeWait()};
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
