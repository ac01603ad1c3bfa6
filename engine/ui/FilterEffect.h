#pragma once
// A filter effect drawn over the picture of the RawImage on its object. The effect is baked from
// the picture's texture; after a new texture is shown, Refresh bakes it again, and a forced
// refresh bakes it whatever changed (after the effect's own settings were changed, say).
//
//     picture.SetTexture(texture);
//     if (Engine::UI::FilterEffect* filter = picture.GetComponent<Engine::UI::FilterEffect>()) {
//         filter->Refresh(false);            // bakes only because the texture is new
//     }
#include <memory>

#include "engine/core/Component.h"

namespace Engine {
class Texture;
}

namespace Engine::UI {

class FilterEffect : public Component {
public:
    /// Bakes the effect when force is set or the picture's texture is not the one baked last;
    /// returns whether it baked.
    bool Refresh(bool force);

    /// How many times the effect was baked.
    int BakeCount() const { return bakeCount_; }
    /// The texture the effect was baked from last; none before the first bake or after it went.
    std::shared_ptr<const Texture> BakedTexture() const { return baked_.lock(); }

    /// Registers "FilterEffect" (no fields beyond "enabled").
    static void RegisterComponentType();

private:
    std::weak_ptr<const Texture> baked_;
    bool hasBaked_ = false;
    int bakeCount_ = 0;
};

}  // namespace Engine::UI
