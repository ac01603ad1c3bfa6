#pragma once
// Shows a picture downloaded from a web address in a raw-image element. Pictures are kept in a
// process-wide cache by address and never evicted, so an address that loaded once is shown at
// once from then on. "http://" is asked for as "https://"; an empty address shows the default
// picture. A failed download logs one warning and leaves the element hidden; the same address
// again does nothing, only a different one starts a new download.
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

    using TextureCache = std::unordered_map<std::string, std::shared_ptr<const Engine::Texture>>;

    struct Settings {
        /// Shown for an empty address; taken as it is (not rewritten to https).
        std::string defaultImageUrl{kDefaultImageUrl};
        /// A longer download fails instead of growing memory without bound.
        std::uint64_t maxImageBytes = kDefaultMaxImageBytes;
    };

    /// Applies to calls made from now on; a cap of 0 bytes is refused with std::invalid_argument.
    static void SetSettings(Settings settings);
    static const Settings& CurrentSettings();

    // Set where the component is placed, never by the component itself.
    /// Refreshed after a new texture is shown; may be none.
    Engine::Ref<Engine::UI::FilterEffect> frameFilter;
    /// Where the picture is shown; required.
    Engine::Ref<Engine::UI::RawImage> rawImageTarget;

    /// Shows the picture at url (the default picture for an empty one). Without a raw-image
    /// target it throws Engine::InvalidOperation.
    void ShowImageFromWeb(std::string_view url);

    /// Every picture loaded in this process, by normalised address.
    static const TextureCache& CachedTextures() { return Cache(); }
    /// What an address is looked up and downloaded as.
    static std::string NormalizeUrl(std::string_view url);

    void Start() override;
    void OnDisable() override;

    /// Registers "WebImageLoader" with the fields "frameFilter" and "rawImageTarget": paths of
    /// objects in the same copy that hold the components (null: none).
    static void RegisterComponentType();

private:
    static TextureCache& Cache();
    void StopLoading();
    void ApplyTexture(const std::string& url, std::shared_ptr<const Engine::Texture> texture);
    Engine::Routine LoadImageFromWeb(std::string url);

    std::optional<std::string> lastUrl;
    Engine::RoutineHandle loadingRoutine;
    glm::vec2 imageSize{0.0f};
};

}  // namespace GameCode::Core
