#pragma once
// A user-interface element that shows a texture as it is (a downloaded picture, say). Shown or
// hidden through the component's enabled flag; its rectangle is the RectTransform on its object.
//
//     auto& picture = object.AddComponent<Engine::UI::RawImage>();
//     picture.SetTexture(request->DownloadedTexture());
//     picture.GetRectTransform().SetSize({128.0f, 128.0f});
//     picture.SetEnabled(true);
#include <memory>

#include "engine/core/Component.h"

namespace Engine {
class Texture;
}

namespace Engine::UI {

class RectTransform;

class RawImage : public Component {
public:
    /// Shared with whoever else shows it (a cache, another element); none shows nothing.
    const std::shared_ptr<const Texture>& GetTexture() const { return texture_; }
    void SetTexture(std::shared_ptr<const Texture> texture) { texture_ = std::move(texture); }

    /// The element's rectangle: the RectTransform on its object, added when there is none yet.
    RectTransform& GetRectTransform() const;

    /// Registers "RawImage" (a texture is set by code; only "enabled" is read from data).
    static void RegisterComponentType();

private:
    std::shared_ptr<const Texture> texture_;
};

}  // namespace Engine::UI
