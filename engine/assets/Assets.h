#pragma once
// The asset delivery system: a signed catalogue of assets addressed by key or label, bundles
// downloaded from a content root (an http(s) address or a local folder) into a verified local
// cache, loading with reference counts, instantiation of object templates and loading of scenes
// stored as data. Every operation is a handle (AssetOperation) that completes on the main thread
// inside the frame loop (or inside a blocking wait). Request hooks may rewrite the address of
// every catalogue and bundle request before it is sent.
//
//     Engine::Assets::Configure({.contentRoot = url, .catalogName = "catalog_0.json", .publicKeyHex = key});
//     Engine::Assets::AddRequestHook([](Engine::WebRequest& r) { r.SetUrl(Rewrite(r.Url())); });
//     auto size = Engine::Assets::GetDownloadSizeAsync("client");       // bytes not cached yet
//     auto download = Engine::Assets::DownloadDependenciesAsync("client");
//     auto menu = Engine::Assets::LoadAssetAsync<Engine::ObjectTemplate>("ui/menu");
//     Engine::Assets::Release(menu);
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/assets/AssetOperation.h"
#include "engine/assets/AssetSettings.h"
#include "engine/assets/AssetTestControls.h"
#include "engine/assets/AssetType.h"
#include "engine/assets/ContentCatalog.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/SceneAsset.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneManager.h"
#include "engine/audio/AudioClip.h"
#include "engine/web/Texture.h"
#include "engine/web/WebRequest.h"

namespace Engine {

/// The catalogue types a C++ asset type can be loaded from.
template <typename T>
struct AssetTypesOf;
template <>
struct AssetTypesOf<ObjectTemplate> {
    static constexpr AssetType kTypes[] = {AssetType::Template};
};
template <>
struct AssetTypesOf<SceneAsset> {
    static constexpr AssetType kTypes[] = {AssetType::Scene};
};
template <>
struct AssetTypesOf<TextAsset> {
    static constexpr AssetType kTypes[] = {AssetType::Text, AssetType::Bytes};
};
template <>
struct AssetTypesOf<AudioClip> {
    static constexpr AssetType kTypes[] = {AssetType::AudioClip};
};
template <>
struct AssetTypesOf<Texture> {
    static constexpr AssetType kTypes[] = {AssetType::Texture};
};

class Assets {
public:
    using RequestHook = std::function<void(WebRequest&)>;
    using Wrap = std::function<std::any(const std::shared_ptr<void>&)>;
    using WrapList = std::function<std::any(const std::vector<std::shared_ptr<void>>&)>;
    using PerAsset = std::function<void(const std::shared_ptr<void>&)>;

    /// Objects of a loading scene built per frame, so that its progress moves over frames.
    static constexpr std::size_t kSceneObjectsPerFrame = 64;
    /// Order of the asset system's step among the frame-start hooks (after the web pump).
    static constexpr int kFrameHookOrder = -50;
    static constexpr const char* kCancelledError = "The operation was cancelled";

    /// Before the first operation; a second call replaces the settings and drops the catalogue.
    static void Configure(AssetSettings settings);
    static const AssetSettings& Settings();
    /// Hooks run in the order added, on every catalogue and bundle request before it goes out.
    static void AddRequestHook(RequestHook hook);
    static std::size_t RequestHookCount();

    static AssetOperation InitializeAsync();
    static bool IsInitialized();
    /// Null before a successful initialisation.
    static const ContentCatalog* Catalog();

    /// Bytes of the bundles behind a key or label (dependencies included) not in the cache yet.
    static AssetOperationT<std::int64_t> GetDownloadSizeAsync(const std::string& keyOrLabel);
    static AssetOperation DownloadDependenciesAsync(const std::string& keyOrLabel);
    /// Bundle bytes actually taken in from the content root since the last Reset, failed and
    /// repeated attempts included (what was downloaded, not what the catalogue announced).
    static std::uint64_t ReceivedBytes();
    /// The most received bundle bytes that waited at once for the cache writer's thread, since
    /// the last Reset (AssetSettings::maxQueuedDownloadBytes bounds it, tests read it).
    static std::uint64_t PeakQueuedDownloadBytes();

    template <typename T>
    static AssetOperationT<std::shared_ptr<T>> LoadAssetAsync(const std::string& key) {
        return AssetOperationT<std::shared_ptr<T>>(LoadAssetUntyped(
            key, AssetTypesOf<T>::kTypes, [](const std::shared_ptr<void>& p) { return std::any(std::static_pointer_cast<T>(p)); }));
    }
    /// Every asset of the key or label that is of type T; perAsset runs for each as it loads.
    template <typename T>
    static AssetOperationT<std::vector<std::shared_ptr<T>>> LoadAssetsAsync(
        const std::string& keyOrLabel, std::function<void(const std::shared_ptr<T>&)> perAsset = nullptr) {
        PerAsset each;
        if (perAsset) each = [perAsset](const std::shared_ptr<void>& p) { perAsset(std::static_pointer_cast<T>(p)); };
        return AssetOperationT<std::vector<std::shared_ptr<T>>>(LoadAssetsUntyped(
            keyOrLabel, AssetTypesOf<T>::kTypes,
            [](const std::vector<std::shared_ptr<void>>& all) {
                std::vector<std::shared_ptr<T>> typed;
                for (const auto& p : all) typed.push_back(std::static_pointer_cast<T>(p));
                return std::any(typed);
            },
            std::move(each)));
    }

    /// Loads the template by key and makes one copy at a world pose; releasing the operation (or
    /// ReleaseInstance) destroys the copy and releases the template.
    static AssetOperationT<Ref<SceneObject>> InstantiateAsync(const std::string& key, Transform* parent,
                                                             const glm::vec3& position, const glm::quat& rotation);
    /// The same with the template's own pose, local to parent (or kept in world space).
    static AssetOperationT<Ref<SceneObject>> InstantiateAsync(const std::string& key, Transform* parent = nullptr,
                                                             bool instantiateInWorldSpace = false);
    /// count copies of an already loaded template, made when the operation completes; Cancel
    /// before that makes none. A destroyed parent counts as none.
    static AssetOperationT<std::vector<Ref<SceneObject>>> InstantiateAsync(std::shared_ptr<const ObjectTemplate> original,
                                                                          int count, Transform* parent,
                                                                          const glm::vec3& position,
                                                                          const glm::quat& rotation);
    static AssetOperationT<std::vector<Ref<SceneObject>>> InstantiateAsync(std::shared_ptr<const ObjectTemplate> original,
                                                                          int count, Transform* parent = nullptr);
    /// Destroys a copy made by key and releases its template; false for any other object.
    static bool ReleaseInstance(SceneObject& instance);

    /// Loads a scene by key; percent complete rises while its objects are built over frames.
    /// Releasing the operation unloads the scene.
    static AssetOperationT<Scene*> LoadSceneAsync(const std::string& key, LoadSceneMode mode);

    /// Undoes what the operation holds (loads, copies, scenes) and invalidates every copy of the
    /// handle. Releasing an invalid handle is an InvalidOperation.
    static void Release(const AssetOperation& operation);
    /// Unbalanced loads of the asset (0 when it is not loaded).
    static int ReferenceCount(const std::string& key);
    /// Times the asset was built from its bundle since the last Reset.
    static int BuildCount(const std::string& key);

    static AssetTestControls& TestControls();
    /// One step of the system: starts queued downloads, moves operations on and completes them.
    /// The frame loop calls it at frame start; tests may call it by hand.
    static void Update();
    static bool WaitFor(const AssetOperation& operation, std::chrono::milliseconds limit);
    /// Forgets settings, hooks, catalogue, loads and pending operations (tests). The cache on
    /// disk stays.
    static void Reset();

    static AssetOperation LoadAssetUntyped(const std::string& key, std::span<const AssetType> accepted, Wrap wrap);
    static AssetOperation LoadAssetsUntyped(const std::string& keyOrLabel, std::span<const AssetType> accepted,
                                            WrapList wrap, PerAsset perAsset);
};

}  // namespace Engine
