#include "engine/ui/FilterEffect.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/ui/RawImage.h"

namespace Engine::UI {

bool FilterEffect::Refresh(bool force) {
    const RawImage* picture = GetComponent<RawImage>();
    std::shared_ptr<const Texture> source = picture == nullptr ? nullptr : picture->GetTexture();
    // A texture that went since the last bake reads as none here, so its successor always bakes.
    if (!force && hasBaked_ && baked_.lock() == source) return false;
    baked_ = source;
    hasBaked_ = true;
    ++bakeCount_;
    return true;
}

void FilterEffect::RegisterComponentType() { ComponentRegistry::Register<FilterEffect>("FilterEffect"); }

}  // namespace Engine::UI
