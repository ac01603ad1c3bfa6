#pragma once
// Shows a picture downloaded from a web address in a raw-image element. Pictures are kept in a
// process-wide cache by address and never evicted, so an address that loaded once is shown at
// once from then on; once the cache holds its byte budget, new pictures are shown but not kept.
// "http://" (in any letter case) is asked for as "https://", and an https download follows
// redirects to https only; an empty address shows the default picture. A picture is decoded on a
// worker thread, refused before decoding when its header states more pixels than the cap. A
// failed download logs one warning and leaves the element hidden; the same address again does
// nothing, only a different one starts a new download. Main thread only.
//
//     // placed on an interface object with "rawImageTarget" (and optionally "frameFilter") set
//     loader.ShowImageFromWeb("https://cdn.example.test/avatar/42.png");
//     loader.ShowImageFromWeb("");                       // the default picture
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/glm.hpp>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/tasks/Routine.h"
#include "engine/tasks/RoutineHandle.h"
#include "engine/ui/FilterEffect.h"
#include "engine/ui/RawImage.h"

namespace Engine {
class Texture;
}

namespace GameCode::Core {

class WebImageLoader : public Engine::Component {
public:
    static constexpr int kDownloadTimeoutSeconds = 5;
    static constexpr std::string_view kLoadFailedText = "图片加载失败: ";
    static constexpr std::string_view kAddressText = " | 地址: ";
    /// Deployments set their own default picture; this one is only a placeholder.
    static constexpr std::string_view kDefaultImageUrl = "https://static.velto.example/ui/default_image.png";
    static constexpr std::uint64_t kDefaultMaxImageBytes = 32ull * 1024 * 1024;
    static constexpr std::uint64_t kDefaultMaxImagePixels = 4096ull * 4096;
    static constexpr std::uint64_t kDefaultMaxCacheBytes = 256ull * 1024 * 1024;

    using TextureCache = std::unordered_map<std::string, std::shared_ptr<const Engine::Texture>>;

    struct Settings {
        /// Shown for an empty address; taken as it is (not rewritten to https).
        std::string defaultImageUrl{kDefaultImageUrl};
        /// A longer download fails instead of growing memory without bound.
        std::uint64_t maxImageBytes = kDefaultMaxImageBytes;
        /// A picture whose header states more pixels fails before it is decoded.
        std::uint64_t maxImagePixels = kDefaultMaxImagePixels;
        /// Decoded bytes (4 a pixel) the cache holds at most; a picture that does not fit is
        /// shown but not cached, and what is cached stays.
        std::uint64_t maxCacheBytes = kDefaultMaxCacheBytes;
    };

    /// Applies to calls made from now on; a cap of 0 bytes or 0 pixels is refused with
    /// std::invalid_argument (a cache budget of 0 caches nothing).
    static void SetSettings(Settings settings);
    static const Settings& CurrentSettings();

    // Set where the component is placed, never by the component itself.
    /// Refreshed after a new texture is shown; may be none.
    Engine::Ref<Engine::UI::FilterEffect> frameFilter;
    /// Where the picture is shown; required.
    Engine::Ref<Engine::UI::RawImage> rawImageTarget;

    /// Shows the picture at url (the default picture for an empty one). Off the main thread, or
    /// without a raw-image target, it throws Engine::InvalidOperation and changes nothing.
    void ShowImageFromWeb(std::string_view url);

    /// Every picture loaded in this process, by normalised address.
    static const TextureCache& CachedTextures() { return Cache(); }
    /// Decoded bytes of every cached picture.
    static std::uint64_t CachedBytes() { return CacheBytes(); }
    /// What an address is looked up and downloaded as.
    static std::string NormalizeUrl(std::string_view url);

    void Start() override;
    void OnDisable() override;

    /// Registers "WebImageLoader" with the fields "frameFilter" and "rawImageTarget": paths of
    /// objects in the same copy that hold the components (null: none).
    static void RegisterComponentType();

private:
    static TextureCache& Cache();
    static std::uint64_t& CacheBytes();
    /// Caches the picture unless that would pass the cache's byte budget.
    static void Remember(const std::string& url, std::shared_ptr<const Engine::Texture> texture);
    void StopLoading();
    void ApplyTexture(const std::string& url, std::shared_ptr<const Engine::Texture> texture);
    Engine::Routine LoadImageFromWeb(std::string url);

    std::optional<std::string> lastUrl;
    Engine::RoutineHandle loadingRoutine;
    glm::vec2 imageSize{0.0f};
};

}  // namespace GameCode::Core
