/*
 * Downloads a picture in a routine and shows it in the target element, with finished textures kept
 * in a static cache shared by all loaders. ShowImageFromWeb normalises the address, stops the
 * running download, then either applies the cached texture or starts LoadImageFromWeb. Both ways
 * end in ApplyTexture, which compares the address with lastUrl so that only the latest picture
 * asked for is shown. The element's size is recorded before each change and put back afterwards.
 */
#include "src/core/WebImageLoader.h"

#include <stdexcept>
#include <utility>

#include "engine/assets/InstantiationContext.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Errors.h"
#include "engine/core/Log.h"
#include "engine/tasks/TaskWaits.h"
#include "engine/ui/RectTransform.h"
#include "engine/web/WebRequest.h"

namespace GameCode::Core {
namespace {

constexpr std::string_view kInsecurePrefix = "http://";
constexpr std::string_view kSecurePrefix = "https://";

WebImageLoader::Settings& MutableSettings() {
    static WebImageLoader::Settings settings;
    return settings;
}

// Turns an object path from JSON into a reference to the T on that object, looked up in the copy
// now being built. Null gives an empty reference; an unknown object and an object without a T both
// throw the same error.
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

}  // namespace

void WebImageLoader::SetSettings(Settings settings) {
    if (settings.maxImageBytes == 0) throw std::invalid_argument("The image download cap must be above 0 bytes");
    MutableSettings() = std::move(settings);
}

const WebImageLoader::Settings& WebImageLoader::CurrentSettings() { return MutableSettings(); }

WebImageLoader::TextureCache& WebImageLoader::Cache() {
    static TextureCache cache;
    return cache;
}

std::string WebImageLoader::NormalizeUrl(std::string_view url) {
    if (url.empty()) return CurrentSettings().defaultImageUrl;
    std::string normalized(url);
    for (std::size_t at = normalized.find(kInsecurePrefix); at != std::string::npos;
         at = normalized.find(kInsecurePrefix, at + kSecurePrefix.size())) {
        normalized.replace(at, kInsecurePrefix.size(), kSecurePrefix);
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
    Engine::UI::RawImage* target = rawImageTarget.Get();
    if (target == nullptr) throw Engine::InvalidOperation("WebImageLoader on \"" + Name() + "\" has no raw-image target");
    imageSize = target->GetRectTransform().Size();
    std::string address = NormalizeUrl(url);
    // lastUrl is empty until the first call, so that call always gets through. It is set before
    // the download ends, which is why a repeat is ignored while loading and after a failure alike.
    if (lastUrl == address) return;
    lastUrl = address;
    // Must come before the cache lookup: a cached picture returns early, and the older download
    // would otherwise keep running behind it.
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
    // Puts back the size recorded in ShowImageFromWeb, so the element keeps its layout size
    // whatever the texture measures.
    target->GetRectTransform().SetSize(imageSize);
    target->SetEnabled(true);
    if (Engine::UI::FilterEffect* filter = frameFilter.Get()) filter->Refresh(false);
}

// The address is taken by value because the routine's frame must own it across the wait; the
// caller's string may be gone by then.
Engine::Routine WebImageLoader::LoadImageFromWeb(std::string url) {
    // Nothing, and no old picture, shows while the download runs.
    if (Engine::UI::RawImage* target = rawImageTarget.Get()) {
        target->SetEnabled(false);
        target->SetTexture(nullptr);
    }
    std::unique_ptr<Engine::WebRequest> request = Engine::WebRequest::GetTexture(url);
    request->SetTimeoutSeconds(kDownloadTimeoutSeconds);
    request->SetMaxResponseBytes(CurrentSettings().maxImageBytes);
    request->Send();
    // The lambda refers to the request owned by this same frame, so the reference holds for as
    // long as the wait can run.
    const Engine::WebRequest& pending = *request;
    co_await Engine::WaitUntil([&pending] { return pending.IsDone(); });

    if (request->Succeeded()) {
        std::shared_ptr<const Engine::Texture> texture = request->DownloadedTexture();
        // Stored before ApplyTexture, so the picture is kept for later even if ApplyTexture turns
        // it away.
        Cache().insert_or_assign(url, texture);
        ApplyTexture(url, std::move(texture));
    } else {
        Engine::Log::Warning(std::string(kLoadFailedText) + request->Error() + std::string(kAddressText) + url);
    }
    request->Dispose();
    // Clears the handle only while this address is still the wanted one; otherwise the handle may
    // belong to a newer download.
    if (lastUrl == url) loadingRoutine = {};
}

void WebImageLoader::RegisterComponentType() {
    using Json = const nlohmann::json&;
    Engine::ComponentRegistry::Register<WebImageLoader>("WebImageLoader")
        .Field("frameFilter", [](WebImageLoader& l, Json v) { l.frameFilter = ComponentInCopy<Engine::UI::FilterEffect>(v); })
        .Field("rawImageTarget", [](WebImageLoader& l, Json v) { l.rawImageTarget = ComponentInCopy<Engine::UI::RawImage>(v); });
}

}  // namespace GameCode::Core
