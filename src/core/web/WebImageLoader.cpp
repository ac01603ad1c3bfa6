/*
 * Turns an address into a picture on an interface element. ShowImageFromWeb normalises the
 * address, stops when it equals the last one asked for, then looks in the cache, and only on a
 * miss starts a coroutine that downloads, decodes, caches and applies the picture. lastUrl ties
 * the steps together: it is set before any work begins and compared again before a texture is
 * applied, so a result for an abandoned address is not shown. Settings, cache and byte count are
 * unlocked statics shared by every loader in the process.
 */
#include "src/core/web/WebImageLoader.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/FrameLoop.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tasks/TaskWaits.h"
#include "engine/ui/RectTransform.h"
#include "engine/web/Texture.h"
#include "engine/web/WebRequest.h"

namespace GameCode::Core {
namespace {

constexpr std::string_view kInsecurePrefix = "http://";
constexpr std::string_view kSecurePrefix = "https://";

WebImageLoader::Settings& MutableSettings() {
    static WebImageLoader::Settings settings;
    return settings;
}

// Resolves a component reference while an object tree is being copied. Null gives an empty
// reference, a value that is not a string makes the JSON library throw, and a missing object reads
// the same to the caller as an object without the component.
template <typename T>
Engine::Ref<T> ComponentInCopy(const nlohmann::json& path) {
    if (path.is_null()) return {};
    const Engine::InstantiationContext* context = Engine::InstantiationContext::Current();
    if (context == nullptr) throw std::invalid_argument("object paths are read only while a copy is built");
    const std::string name = path.get<std::string>();
    Engine::SceneObject* object = context->FindObject(name);
    T* component = object == nullptr ? nullptr : object->GetComponent<T>();
    if (component == nullptr) throw std::invalid_argument("no such component at \"" + name + "\"");
    return component;
}

bool StartsWithInsecurePrefix(std::string_view text) {
    // The length test must come first: this form of std::equal trusts the second range to be at
    // least as long as the prefix.
    return text.size() >= kInsecurePrefix.size() &&
           std::equal(kInsecurePrefix.begin(), kInsecurePrefix.end(), text.begin(), [](char prefix, char c) {
               // The cast matters because tolower is undefined for negative char values, which
               // bytes of non-ASCII text can be.
               return prefix == std::tolower(static_cast<unsigned char>(c));
           });
}

}  // namespace

void WebImageLoader::SetSettings(Settings settings) {
    // Both caps are checked before the assignment, so a refused call leaves the previous settings
    // in force.
    if (settings.maxImageBytes == 0) throw std::invalid_argument("The image download cap must be above 0 bytes");
    if (settings.maxImagePixels == 0) throw std::invalid_argument("The image pixel cap must be above 0 pixels");
    MutableSettings() = std::move(settings);
}

const WebImageLoader::Settings& WebImageLoader::CurrentSettings() { return MutableSettings(); }

WebImageLoader::TextureCache& WebImageLoader::Cache() {
    static TextureCache cache;
    return cache;
}

std::uint64_t& WebImageLoader::CacheBytes() {
    static std::uint64_t bytes = 0;
    return bytes;
}

void WebImageLoader::Remember(const std::string& url, std::shared_ptr<const Engine::Texture> texture) {
    const auto existing = Cache().find(url);
    const std::uint64_t replaced = existing == Cache().end() ? 0 : existing->second->Pixels().size();
    // The old entry's size comes off first: with 10 bytes cached, replacing a 4-byte picture by a
    // 6-byte one gives 12, not 16. An entry can already exist when two loaders missed the cache on
    // the same address and both downloaded it.
    const std::uint64_t total = CacheBytes() - replaced + texture->Pixels().size();
    // A total equal to the budget still fits. On refusal the count and any older entry stay as
    // they were.
    if (total > CurrentSettings().maxCacheBytes) return;
    CacheBytes() = total;
    Cache().insert_or_assign(url, std::move(texture));
}

std::string WebImageLoader::NormalizeUrl(std::string_view url) {
    if (url.empty()) return CurrentSettings().defaultImageUrl;
    // Scheme names have no letter case: "HTTP://" must not slip past the upgrade.
    std::string normalized;
    normalized.reserve(url.size());
    for (std::size_t at = 0; at < url.size();) {
        if (StartsWithInsecurePrefix(url.substr(at))) {
            normalized += kSecurePrefix;
            at += kInsecurePrefix.size();
        } else {
            normalized += url[at++];
        }
    }
    return normalized;
}

void WebImageLoader::Start() {
    if (Engine::UI::RawImage* target = rawImageTarget.Get()) imageSize = target->GetRectTransform().Size();
}

void WebImageLoader::OnDisable() { StopLoading(); }

void WebImageLoader::StopLoading() {
    // Stopping destroys the routine's frame, and with it its request (aborted and disposed).
    if (loadingRoutine.IsRunning()) loadingRoutine.Stop();
    loadingRoutine = {};
}

void WebImageLoader::ShowImageFromWeb(std::string_view url) {
    // The loader's state, the cache and the picture are main-thread state: refused before any of it.
    if (!Engine::FrameLoop::IsMainThread()) {
        throw Engine::InvalidOperation("WebImageLoader::ShowImageFromWeb must be called on the main thread");
    }
    Engine::UI::RawImage* target = rawImageTarget.Get();
    if (target == nullptr) throw Engine::InvalidOperation("WebImageLoader on \"" + Name() + "\" has no raw-image target");
    imageSize = target->GetRectTransform().Size();
    std::string address = NormalizeUrl(url);
    // lastUrl is optional, so a first call never counts as a repeat.
    if (lastUrl == address) return;
    // Must precede ApplyTexture below, which ignores a texture whose address is not lastUrl.
    lastUrl = address;
    StopLoading();
    const auto cached = Cache().find(address);
    if (cached != Cache().end()) {
        ApplyTexture(address, cached->second);
        return;
    }
    loadingRoutine = Engine::StartRoutine(*this, LoadImageFromWeb(std::move(address)));
}

void WebImageLoader::ApplyTexture(const std::string& url, std::shared_ptr<const Engine::Texture> texture) {
    Engine::UI::RawImage* target = rawImageTarget.Get();
    if (target == nullptr || lastUrl != url) return;
    target->SetTexture(std::move(texture));
    // Restores the size measured at the request, whatever the picture's own dimensions.
    target->GetRectTransform().SetSize(imageSize);
    // Undoes the hiding done when a download began, also if that download was stopped and this
    // picture comes from the cache.
    target->SetEnabled(true);
    if (Engine::UI::FilterEffect* filter = frameFilter.Get()) filter->Refresh(false);
}

// Takes the address by value because the coroutine outlives the caller's argument; the copy lives
// in its frame across both waits.
Engine::Routine WebImageLoader::LoadImageFromWeb(std::string url) {
    // Nothing, and no old picture, shows while the download runs.
    if (Engine::UI::RawImage* target = rawImageTarget.Get()) {
        target->SetEnabled(false);
        target->SetTexture(nullptr);
    }
    // Read before the first wait, so settings changed during the download do not alter this
    // picture's pixel cap.
    const std::uint64_t maxPixels = CurrentSettings().maxImagePixels;
    std::unique_ptr<Engine::WebRequest> request = Engine::WebRequest::Get(url);
    request->SetTimeoutSeconds(kDownloadTimeoutSeconds);
    request->SetMaxResponseBytes(CurrentSettings().maxImageBytes);
    // A redirect to plain http would undo the upgrade, and its picture be cached as the https one.
    request->SetKeepHttpsOnRedirects(true);
    request->Send();
    const Engine::WebRequest& pending = *request;
    co_await Engine::WaitUntil([&pending] { return pending.IsDone(); });

    // Outcome, error text and bytes are taken before Dispose, which lets the request go before
    // decoding starts.
    const bool downloaded = request->Succeeded();
    std::string error = request->Error();
    std::vector<std::uint8_t> bytes;
    if (downloaded) bytes = request->Data();
    request->Dispose();
    std::shared_ptr<const Engine::Texture> texture;
    if (downloaded) {
        // Decoded off the main thread: a large picture must not hold up the frames.
        Engine::Texture::DecodeResult decoded = co_await Engine::Texture::DecodeAsync(std::move(bytes), maxPixels);
        texture = std::move(decoded.texture);
        error = std::move(decoded.error);
    }
    // A null texture covers a failed download and a failed decode alike; error holds the text of
    // the step that failed.
    if (texture != nullptr) {
        Remember(url, texture);
        ApplyTexture(url, std::move(texture));
    } else {
        Engine::Log::Warning(std::string(kLoadFailedText) + error + std::string(kAddressText) + url);
    }
    // The handle is this routine's own only while its address is still current; otherwise it may
    // belong to a newer download.
    if (lastUrl == url) loadingRoutine = {};
}

// Both setters go through ComponentInCopy, so a non-null path can be read only while a copy is
// being built.
void WebImageLoader::RegisterComponentType() {
    using Json = const nlohmann::json&;
    Engine::ComponentRegistry::Register<WebImageLoader>("WebImageLoader")
        .Field("frameFilter", [](WebImageLoader& l, Json v) { l.frameFilter = ComponentInCopy<Engine::UI::FilterEffect>(v); })
        .Field("rawImageTarget", [](WebImageLoader& l, Json v) { l.rawImageTarget = ComponentInCopy<Engine::UI::RawImage>(v); });
}

}  // namespace GameCode::Core
